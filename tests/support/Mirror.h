// A download server that can be made to stall, to lie and to lose files, which a real one will not do on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ScriptedServer.h"

namespace Testing {

// Thread-safe.
class Mirror {
public:
    struct Request {
        std::string download;
        std::string range;  // "0-99", "100-", or empty for the whole
    };

    // Sees each GET before its reply, one at a time, and may change the download; none gives a 404.
    using Tamperer = std::function<void(const Request&, std::optional<std::string>& download)>;

    explicit Mirror(std::string folder);
    ~Mirror() { Resume(); }

    std::string Url() const { return m_server.Url(); }

    void Tamper(Tamperer tamperer);
    // Answers every GET with the whole download, as a server without ranges does.
    void IgnoreRanges(bool ignores);
    // A reply stalls before this byte of the download, until another is given or Resume is called.
    void StallAt(const std::string& download, size_t offset);
    void Resume();

    // Of the GETs so far, each noted before its reply: what they asked for, and the ranges asked of one download.
    std::vector<std::string> Downloads() const;
    std::vector<std::string> Ranges(const std::string& download) const;

private:
    bool Answer(Peer& peer, const std::string& text);
    std::optional<std::string> Load(const Request& request, bool isGet);
    bool SendBody(Peer& peer, const std::string& download, std::string_view bytes, size_t first, size_t end) const;

    const std::string m_folder;
    mutable std::mutex m_lock;
    Tamperer m_tamperer;
    std::map<std::string, size_t> m_stalls;
    bool m_ignoresRanges = false;
    std::vector<Request> m_requests;
    ScriptedServer m_server;  // last, since its threads use the rest
};

}  // namespace Testing
