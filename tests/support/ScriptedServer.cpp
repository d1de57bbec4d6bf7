/*
 * Accepts connections on one thread and runs the script for each on another, until the interrupted
 * listener ends the loop.
 */
#include "tests/support/ScriptedServer.h"

#include <list>

namespace Testing {

ScriptedServer::ScriptedServer(Script script) : m_script(std::move(script)) {
    m_listener.Listen();
    m_thread = std::thread(&ScriptedServer::Serve, this);
}

ScriptedServer::~ScriptedServer() {
    m_listener.Interrupt();
    m_thread.join();
}

void ScriptedServer::Serve() {
    struct Conversation {
        std::atomic<bool> ended = false;
        std::jthread thread;
    };
    // A list, because running threads hold references to their entries. Removing an entry joins
    // its thread.
    std::list<Conversation> conversations;

    while (std::unique_ptr<Peer> accepted = m_listener.Accept()) {
        conversations.remove_if([](const Conversation& old) { return old.ended.load(); });
        ++m_connections;
        Conversation& conversation = conversations.emplace_back();
        conversation.thread = std::jthread([this, &conversation, peer = std::move(accepted)]() mutable {
            m_script(*peer);
            // Released before the count rises, so an ended connection has already let go of its
            // peer.
            peer.reset();
            ++m_endedConnections;
            conversation.ended = true;
        });
    }
}

}  // namespace Testing
