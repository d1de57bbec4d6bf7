/*
 * Accepts TCP connections on the loopback address and exchanges bytes over them, with waits that
 * another thread can end. The upper part hides the differences between Winsock and POSIX sockets
 * behind a few functions of the same names. Listener takes a port on construction, listens on
 * request and hands out a Peer for each connection. Both wait through WaitFor, which looks at the
 * listener's interrupt flag between short polls, and Peer keeps a reference to that flag.
 */
#include "tests/support/Loopback.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <stdexcept>

#include "filesystem/platform/Clock.h"

namespace Testing {
namespace {

// The longest single poll, and so about how late a wait notices an interruption.
constexpr int kLookMilliseconds = 10;

// Sockets do not block, and no child process inherits them.
#ifdef _WIN32

constexpr int kSendFlags = 0;
constexpr int kShutSending = SD_SEND;

intptr_t Prepare(SOCKET socket) {
    u_long on = 1;
    ioctlsocket(socket, FIONBIO, &on);
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    return static_cast<intptr_t>(socket);
}

intptr_t OpenSocket() {
    static WSADATA data;
    // A static initializer runs once, even when several threads open their first socket together.
    [[maybe_unused]] static const int started = WSAStartup(MAKEWORD(2, 2), &data);
    return Prepare(socket(AF_INET, SOCK_STREAM, 0));
}

intptr_t AcceptSocket(intptr_t listener) {
    // A failed accept passes through Prepare as -1, the value Accept tests for on both platforms.
    return Prepare(accept(listener, nullptr, nullptr));
}

void CloseSocket(intptr_t socket) {
    closesocket(socket);
}

bool WouldBlock() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

bool IsReady(intptr_t socket, short event) {
    WSAPOLLFD request = {static_cast<SOCKET>(socket), event, 0};
    return WSAPoll(&request, 1, kLookMilliseconds) > 0;
}

#else

// Without this flag, sending to a client that has gone would raise SIGPIPE and end the whole test
// process.
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kShutSending = SHUT_WR;

intptr_t OpenSocket() {
    return socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

intptr_t AcceptSocket(intptr_t listener) {
    return accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

void CloseSocket(intptr_t socket) {
    close(socket);
}

bool WouldBlock() {
    return errno == EAGAIN || errno == EINTR;
}

bool IsReady(intptr_t socket, short event) {
    pollfd request = {static_cast<int>(socket), event, 0};
    // An error or a hang-up counts as ready too; the send or recv that follows then reports it.
    return poll(&request, 1, kLookMilliseconds) > 0;
}

#endif

bool WaitFor(intptr_t socket, short event, const std::atomic<bool>& interrupted) {
    while (!interrupted) {
        if (IsReady(socket, event)) return true;
    }
    return false;
}

}  // namespace

Peer::~Peer() {
    CloseSocket(m_socket);
}

std::optional<std::string> Peer::Receive(size_t count) {
    while (m_unread.size() < count) {
        if (!ReceiveMore()) return std::nullopt;
    }
    // Bytes beyond `count` stay in m_unread for the next call, so requests that arrive together
    // are not lost.
    std::string bytes = m_unread.substr(0, count);
    m_unread.erase(0, count);
    return bytes;
}

std::optional<std::string> Peer::ReceiveHttpRequest() {
    constexpr std::string_view kEnd = "\r\n\r\n";
    while (m_unread.find(kEnd) == std::string::npos) {
        if (!ReceiveMore()) return std::nullopt;
    }
    // Adds the four bytes of the end mark: in "GET / HTTP/1.1\r\n\r\n" it is found at 14, so 18
    // bytes are taken.
    return Receive(m_unread.find(kEnd) + kEnd.size());
}

bool Peer::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto sent = send(m_socket, bytes.data(), std::min<size_t>(bytes.size(), 1 << 16), kSendFlags);
        if (sent > 0) {
            // The system may take only part of what is offered; the rest goes out in the next
            // round.
            bytes.remove_prefix(sent);
        } else if (!WouldBlock() || !WaitFor(m_socket, POLLOUT, m_interrupted)) {
            return false;
        }
    }
    return true;
}

bool Peer::SendInPieces(std::string_view bytes, size_t pieceSize) {
    // The last piece may be shorter, since substr stops at the end: 10 bytes in pieces of 4 go out
    // as 4, 4 and 2.
    for (size_t start = 0; start < bytes.size(); start += pieceSize) {
        if (m_interrupted || !Send(bytes.substr(start, pieceSize))) return false;
        FileSystem::Clock::Sleep(1);
    }
    return true;
}

bool Peer::Drip(std::string_view bytes, uint32_t milliseconds) {
    for (size_t sent = 0; sent < bytes.size(); ++sent) {
        // Set anew for each byte, so a clock that jumps over several intervals releases one byte
        // and not several. The first byte has no interval to wait for.
        const FileSystem::Clock::Deadline next(sent == 0 ? 0 : milliseconds);
        while (!next.HasPassed()) {
            if (m_interrupted) return false;
            FileSystem::Clock::Sleep(1);
        }
        if (!Send(bytes.substr(sent, 1))) return false;
    }
    return true;
}

void Peer::EndSending() {
    shutdown(m_socket, kShutSending);
}

// Discards what still arrives, so m_unread does not grow; an interruption ends this as well.
void Peer::WaitForClose() {
    while (ReceiveMore()) m_unread.clear();
}

bool Peer::ReceiveMore() {
    char buffer[4096];
    while (WaitFor(m_socket, POLLIN, m_interrupted)) {
        const auto count = recv(m_socket, buffer, sizeof buffer, 0);
        // A socket reported as ready may still have nothing to read, which must not be taken for
        // the client's leaving.
        if (count < 0 && WouldBlock()) continue;
        if (count > 0) m_unread.append(buffer, count);
        // Zero means that the client has ended its sending, and a negative count that the
        // connection failed; both give false.
        return count > 0;
    }
    return false;
}

Listener::Listener() : m_socket(OpenSocket()) {
    // The port stays 0, which lets the system choose a free one; getsockname then tells which.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (bind(m_socket, generic, size) != 0 || getsockname(m_socket, generic, &size) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    m_port = ntohs(address.sin_port);
}

Listener::~Listener() {
    CloseSocket(m_socket);
}

void Listener::Listen(int backlog) {
    if (listen(m_socket, backlog) != 0) throw std::runtime_error("cannot listen");
}

std::unique_ptr<Peer> Listener::Accept() {
    while (WaitFor(m_socket, POLLIN, m_interrupted)) {
        const intptr_t socket = AcceptSocket(m_socket);
        // The caller may have gone between the poll and the accept, so the wait starts again.
        if (socket == -1) continue;
        const int on = 1;
        // Turns off the delay that gathers small writes into one packet, which would join the
        // pieces of SendInPieces and Drip.
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        return std::make_unique<Peer>(socket, m_interrupted);
    }
    return nullptr;
}

// Waits for one short poll at most and leaves the connection in the queue for Accept.
bool Listener::HasCaller() const {
    return IsReady(m_socket, POLLIN);
}

std::string LoopbackUrl(uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + '/';
}

}  // namespace Testing
