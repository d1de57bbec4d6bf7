// TCP over IPv4. No child process inherits a socket, and a broken connection raises no signal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace FileSystem::Platform {

// Somebody holds one for as long as any thread uses anything else of this header.
class SocketLibrary {
public:
    SocketLibrary();
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;
    ~SocketLibrary();

private:
    const bool m_started;
};

using Ipv4Address = std::array<uint8_t, 4>;

// The first IPv4 address of a name or a dotted address. The look-up cannot be interrupted.
std::optional<Ipv4Address> Resolve(const char* host);

class Socket {
public:
    enum class Progress { kDone, kPending, kFailed };

    struct Transfer {
        Progress progress;
        uint32_t count = 0;  // when done; 0 means that the peer has closed the connection
        int error = 0;       // when failed: the system's code
    };

    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { Close(); }

    bool IsOpen() const { return m_handle != kClosed; }
    void Close();

    // Opens a closed socket. Close it again after a failure of either.
    bool BeginConnect(Ipv4Address address, uint16_t port);
    Progress WaitForConnect(uint32_t milliseconds);

    void SetOptions(uint32_t timeOutMilliseconds, int receiveBufferSize);

    // Both move what they can at once. When that is nothing they wait `milliseconds` at most for it to change, and
    // are pending.
    Transfer Send(std::span<const uint8_t> bytes, uint32_t milliseconds);
    Transfer Receive(std::span<uint8_t> buffer, uint32_t milliseconds);

private:
    static constexpr intptr_t kClosed = -1;

    intptr_t m_handle = kClosed;
};

}  // namespace FileSystem::Platform
