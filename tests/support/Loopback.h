// The server's side of TCP on 127.0.0.1. It shares no code with the sockets under test.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Testing {

// An accepted connection. Every wait ends, as if the client had gone, once the listener is interrupted.
class Peer {
public:
    Peer(intptr_t socket, const std::atomic<bool>& interrupted) : m_socket(socket), m_interrupted(interrupted) {}
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer();

    // Both give nothing when the client goes first.
    std::optional<std::string> Receive(size_t count);
    // Up to and including the blank line.
    std::optional<std::string> ReceiveHttpRequest();

    bool Send(std::string_view bytes);
    // Yields between the pieces, so that most of them arrive alone.
    bool SendInPieces(std::string_view bytes, size_t pieceSize);
    // A byte each time the file system's clock has moved on by `milliseconds`, which a test may be advancing.
    bool Drip(std::string_view bytes, uint32_t milliseconds);

    // Tells the client that nothing more will come, and keeps receiving.
    void EndSending();
    // Says nothing until the client goes.
    void WaitForClose();

private:
    bool ReceiveMore();

    const intptr_t m_socket;
    const std::atomic<bool>& m_interrupted;
    std::string m_unread;
};

// Holds a free port. Until Listen is called, connects to it are refused.
class Listener {
public:
    Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener();

    uint16_t Port() const { return m_port; }
    void Listen(int backlog = 128);

    // Null once interrupted. The listener outlives the peer.
    std::unique_ptr<Peer> Accept();
    bool HasCaller() const;
    void Interrupt() { m_interrupted = true; }

private:
    intptr_t m_socket;
    uint16_t m_port;
    std::atomic<bool> m_interrupted = false;
};

// "http://127.0.0.1:PORT/"
std::string LoopbackUrl(uint16_t port);

}  // namespace Testing
