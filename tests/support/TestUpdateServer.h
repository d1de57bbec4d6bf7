// An update server that answers for any product.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ScriptedServer.h"

namespace Testing {

struct UpdateAnswer {
    struct BaseUrl {
        std::string url;
        bool preferred = false;
    };

    // Of the version file and its download.
    uint32_t version = 0;
    uint32_t size = 0;
    std::vector<BaseUrl> baseUrls = {};
    uint32_t thirdValue = 0;
};

// The product that a query asks about; nothing for a malformed one.
std::optional<std::string> ReceiveUpdateQuery(Peer& peer);
std::string EncodeUpdateReply(std::string_view product, const UpdateAnswer& answer);

// Thread-safe.
class TestUpdateServer {
public:
    explicit TestUpdateServer(UpdateAnswer answer = {});

    static const char* Host() { return "127.0.0.1"; }
    uint16_t Port() const { return m_server.Port(); }

    // Both hold for the queries from now on. A query that meets a silent server is never answered.
    void SetAnswer(UpdateAnswer answer);
    void SetSilent(bool silent) { m_silent = silent; }

    // The well-formed queries so far, answered or not, and the product of the last.
    int Queries() const { return m_queries; }
    std::string LastProduct() const;

private:
    void Answer(Peer& peer);

    mutable std::mutex m_lock;
    UpdateAnswer m_answer;
    std::string m_lastProduct;
    std::atomic<bool> m_silent = false;
    std::atomic<int> m_queries = 0;
    ScriptedServer m_server;  // last, since its threads use the rest
};

}  // namespace Testing
