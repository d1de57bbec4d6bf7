// A TCP server that does what a test tells it to.
//
//     ScriptedServer server([](Peer& peer) {
//         while (peer.ReceiveHttpRequest()) peer.Send("HTTP/1.1 404 Not Found\r\n\r\n");
//     });
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/Loopback.h"

namespace Testing {

class ScriptedServer {
public:
    // Runs for every connection, each on a thread of its own. The connection closes when it returns.
    using Script = std::function<void(Peer&)>;

    explicit ScriptedServer(Script script);
    // Ends the waits of the running scripts and joins them.
    ~ScriptedServer();

    uint16_t Port() const { return m_listener.Port(); }
    std::string Url() const { return LoopbackUrl(Port()); }

    // The connections accepted so far, and those of them whose script has returned.
    int Connections() const { return m_connections; }
    int EndedConnections() const { return m_endedConnections; }

private:
    void Serve();

    const Script m_script;
    Listener m_listener;
    std::atomic<int> m_connections = 0;
    std::atomic<int> m_endedConnections = 0;
    std::thread m_thread;
};

}  // namespace Testing
