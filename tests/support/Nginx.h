// A real nginx that serves a folder on a free loopback port. It ends with this object, or else with this process,
// however that ends. A Windows program can start it under Wine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Loopback.h"

namespace Testing {

class Nginx {
public:
    struct Request {
        std::string line;   // "GET /a.pak HTTP/1.1"
        std::string range;  // "bytes=0-99", or empty
        int status = 0;
        int connection = 0;  // the same for the requests of one connection
        uint64_t bodyBytes = 0;
    };

    // `directives` go into the server block: "limit_rate 4m;" or "location /old/ { return 302 /new/; }".
    explicit Nginx(const std::string& folder, const std::string& directives = "");
    ~Nginx();

    uint16_t Port() const { return m_port; }
    std::string Url() const { return LoopbackUrl(m_port); }

    // The access log. A request enters it just after its reply was sent, so a client may be done first:
    // Requests(n) waits until there are n.
    std::vector<Request> Requests(size_t atLeast = 0) const;

private:
    bool TryStart(const std::string& folder, const std::string& directives);

    TempFolder m_home;  // all that nginx writes
    Listener m_lifelineListener;
    std::unique_ptr<Peer> m_lifeline;
    uint16_t m_port = 0;
};

}  // namespace Testing
