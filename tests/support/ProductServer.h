// Serves a published product as the live service does: an update server that points to a real nginx.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Nginx.h"
#include "tests/support/Product.h"
#include "tests/support/TestUpdateServer.h"

namespace Testing {

// The latest release and its mirrors. A downloader begins with the first of them.
UpdateAnswer AnswerFor(const Product& product, const std::vector<std::string>& mirrorUrls);

class ProductServer {
public:
    // The product has been published, and outlives the server. `directives` are nginx's: "limit_rate 4m;".
    explicit ProductServer(const Product& product, const std::string& directives = "");

    // The update server's, on TestUpdateServer::Host().
    uint16_t Port() const { return m_updateServer.Port(); }
    TestUpdateServer& UpdateServer() { return m_updateServer; }
    const Nginx& WebServer() const { return m_nginx; }

    // Makes a new release known, to the file systems that are created from now on.
    void Announce() { m_updateServer.SetAnswer(AnswerFor(m_product, {m_nginx.Url()})); }

    // The download that each request since the last call asked for, in order. Waits until there are `atLeast`,
    // since nginx notes a request only after its reply.
    Names TakeRequests(size_t atLeast = 0);

private:
    const Product& m_product;
    Nginx m_nginx;
    TestUpdateServer m_updateServer;
    size_t m_taken = 0;
};

}  // namespace Testing
