// One TCP connection with its time-outs, for the update-server query and the HTTP client alike.
#pragma once

#include <atomic>
#include <cstdint>

#include "filesystem/platform/Clock.h"
#include "filesystem/platform/Socket.h"
#include "filesystem/support/Bytes.h"

namespace FileSystem {

// Used by one thread. Somebody holds a Platform::SocketLibrary until the connection is closed.
class Connection {
public:
    static constexpr uint32_t kConnectTimeOutMilliseconds = 30'000;
    static constexpr uint32_t kSocketTimeOutMilliseconds = 5'000;
    static constexpr uint32_t kReceiveTimeOutMilliseconds = 30'000;

    enum class Outcome {
        kDone,
        kNotConnected,
        kNoBytes,  // nothing to send, or no room to receive
        // These two leave the connection open.
        kInterrupted,
        kTimedOut,
        // These two close it.
        kClosedByPeer,
        kFailed,
    };

    struct Received {
        Outcome outcome = Outcome::kDone;
        uint32_t count = 0;
        int systemError = 0;  // with kFailed
    };

    enum class Amount { kAll, kAny };

    // Every wait ends once `interrupted` is set, by any thread. It outlives the connection.
    explicit Connection(const std::atomic<bool>& interrupted) : m_interrupted(interrupted) {}

    bool IsConnected() const { return m_socket.IsOpen(); }
    void Close() { m_socket.Close(); }

    // Closes the previous connection first.
    bool Connect(Platform::Ipv4Address address, uint32_t port);
    // Has no time limit.
    Outcome SendAll(Bytes bytes);
    // Done when the buffer is full or, with kAny, as soon as it holds a byte. Times out at `deadline`, which is
    // otherwise the receive time-out after the call.
    Received Receive(MutableBytes buffer, Amount amount);
    Received Receive(MutableBytes buffer, Amount amount, const Clock::Deadline& deadline);

private:
    bool WaitForConnect();
    Outcome CloseAfter(const Platform::Socket::Transfer& transfer);

    const std::atomic<bool>& m_interrupted;
    Platform::Socket m_socket;
};

}  // namespace FileSystem
