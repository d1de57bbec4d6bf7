// Windows Sockets and POSIX sockets differ in details only. Those come first, and then what is built on them.
#include "filesystem/platform/Socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <bit>
#include <climits>

namespace FileSystem::Platform {
namespace {

using Progress = Socket::Progress;

// kIn waits for something to receive, kOut for room to send or for the end of a connect.
enum class Direction { kIn, kOut };

#ifdef _WIN32

using NativeSocket = SOCKET;
constexpr int kSendFlags = 0;

bool StartLibrary() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 0), &data) == 0;
}

void EndLibrary() {
    WSACleanup();
}

NativeSocket OpenNonBlocking() {
    // With the flag, the socket is never inheritable, not even for a moment after its creation.
    // The fallback below has to clear that property in a second step.
    SOCKET handle = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (handle == INVALID_SOCKET) {
        // Before Windows 7 SP1 that flag is refused.
        handle = socket(AF_INET, SOCK_STREAM, 0);
        if (handle == INVALID_SOCKET) return INVALID_SOCKET;
        SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
    }
    u_long on = 1;
    // From here on connect, send and recv return at once, and the waiting is left to
    // WaitUntilReady with its own limit.
    if (ioctlsocket(handle, FIONBIO, &on) == 0) return handle;
    closesocket(handle);
    return INVALID_SOCKET;
}

void CloseNative(NativeSocket handle) {
    // This fails on a socket that never got connected. The result is ignored because the handle
    // has to be closed either way.
    shutdown(handle, SD_RECEIVE);
    closesocket(handle);
}

int LastSocketError() {
    return WSAGetLastError();
}

bool MeansLater(int error) {
    // Windows reports a connect that is under way as WSAEWOULDBLOCK; POSIX has EINPROGRESS for it.
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

DWORD TimeOutOption(uint32_t milliseconds) {
    return milliseconds;
}

Progress WaitUntilReady(NativeSocket handle, Direction direction, uint32_t milliseconds) {
    // On Windows an fd_set is a count followed by handles, so this is a set of one. select
    // rewrites it to hold only what is ready.
    fd_set ready = {1, {handle}};
    // A refused connect never becomes writable: it shows in this set only.
    fd_set refused = {1, {handle}};
    timeval limit = {static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000 * 1000)};
    const int count = direction == Direction::kIn ? select(0, &ready, nullptr, nullptr, &limit)
                                                  : select(0, nullptr, &ready, &refused, &limit);
    if (count == 0) return Progress::kPending;
    // A refused connect gives a count of 1 with `ready` empty, and so it is a failure.
    return count > 0 && ready.fd_count > 0 ? Progress::kDone : Progress::kFailed;
}

#else

using NativeSocket = int;
// Without this flag, sending on a broken connection would raise SIGPIPE, which ends the process by
// default. With it, send just fails.
constexpr int kSendFlags = MSG_NOSIGNAL;

bool StartLibrary() {
    return true;
}

void EndLibrary() {}

NativeSocket OpenNonBlocking() {
    return socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

void CloseNative(NativeSocket handle) {
    shutdown(handle, SHUT_RD);
    close(handle);
}

int LastSocketError() {
    return errno;
}

bool MeansLater(int error) {
    return error == EAGAIN || error == EINPROGRESS || error == EINTR;
}

// POSIX takes these limits as a timeval, Windows as a DWORD of milliseconds. 1500 ms become 1 s
// and 500'000 microseconds.
timeval TimeOutOption(uint32_t milliseconds) {
    return {.tv_sec = milliseconds / 1000, .tv_usec = milliseconds % 1000 * 1000};
}

Progress WaitUntilReady(NativeSocket handle, Direction direction, uint32_t milliseconds) {
    pollfd request = {handle, direction == Direction::kIn ? short{POLLIN} : short{POLLOUT}, 0};
    const int count = poll(&request, 1, static_cast<int>(milliseconds));
    // poll also counts errors and hang-ups, which need not be asked for. kDone therefore means
    // that the next call will not block, not that it will succeed.
    if (count > 0) return Progress::kDone;
    return count == 0 || errno == EINTR ? Progress::kPending : Progress::kFailed;
}

#endif

template <class T>
void SetOption(NativeSocket handle, int option, const T& value) {
    setsockopt(handle, SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value);
}

int LengthOf(std::span<const uint8_t> bytes) {
    // Windows takes the length as an int. A longer span is cut to INT_MAX, and the count of the
    // transfer tells how much really moved.
    return static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX));
}

// `result` is that of send or recv.
Socket::Transfer Conclude(int64_t result, NativeSocket handle, Direction direction, uint32_t milliseconds) {
    if (result >= 0) return {.progress = Progress::kDone, .count = static_cast<uint32_t>(result)};
    // Even when the wait ends with the socket ready, the answer is kPending: nothing has moved
    // yet, and the caller has to call again.
    if (MeansLater(LastSocketError()) && WaitUntilReady(handle, direction, milliseconds) != Progress::kFailed) {
        return {.progress = Progress::kPending};
    }
    // An error that does not mean "later" skips the wait, so the code read here is still the one
    // from send or recv.
    return {.progress = Progress::kFailed, .error = LastSocketError()};
}

}  // namespace

SocketLibrary::SocketLibrary() : m_started(StartLibrary()) {}

SocketLibrary::~SocketLibrary() {
    // Start-up and clean-up are counted in pairs, so a start that failed must not be matched by a
    // clean-up.
    if (m_started) EndLibrary();
}

std::optional<Ipv4Address> Resolve(const char* host) {
    // Windows takes the empty name for this machine's own.
    if (!*host) return std::nullopt;
    addrinfo wanted = {};
    // Restricting the answers to IPv4 is what permits the cast to sockaddr_in below.
    wanted.ai_family = AF_INET;
    wanted.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &wanted, &found) != 0 || !found) return std::nullopt;
    const auto address = std::bit_cast<Ipv4Address>(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
    freeaddrinfo(found);
    return address;
}

void Socket::Close() {
    if (IsOpen()) CloseNative(m_handle);
    // Makes a second Close harmless, such as the one in the destructor.
    m_handle = kClosed;
}

bool Socket::BeginConnect(Ipv4Address address, uint16_t port) {
    // INVALID_SOCKET has all bits set and turns into -1 here, which is kClosed, so IsOpen serves
    // both platforms.
    m_handle = static_cast<intptr_t>(OpenNonBlocking());
    if (!IsOpen()) return false;
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr = std::bit_cast<in_addr>(address);
    // True means connected or still connecting; WaitForConnect finds out which.
    return connect(m_handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 ||
           MeansLater(LastSocketError());
}

Progress Socket::WaitForConnect(uint32_t milliseconds) {
    const Progress progress = WaitUntilReady(m_handle, Direction::kOut, milliseconds);
    if (progress != Progress::kDone) return progress;
    int error = 0;
    socklen_t size = sizeof error;
    // A writable socket shows only that the attempt has ended. SO_ERROR tells how: 0 for a
    // connection, otherwise the reason it failed.
    const bool known = getsockopt(m_handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0;
    return known && error == 0 ? Progress::kDone : Progress::kFailed;
}

void Socket::SetOptions(uint32_t timeOutMilliseconds, int receiveBufferSize) {
    SetOption(m_handle, SO_SNDTIMEO, TimeOutOption(timeOutMilliseconds));
    SetOption(m_handle, SO_RCVTIMEO, TimeOutOption(timeOutMilliseconds));
    SetOption(m_handle, SO_RCVBUF, receiveBufferSize);
}

Socket::Transfer Socket::Send(std::span<const uint8_t> bytes, uint32_t milliseconds) {
    // Fewer bytes than given may go out, so the caller has to send the rest from `count` onwards.
    const int64_t result = send(m_handle, reinterpret_cast<const char*>(bytes.data()), LengthOf(bytes), kSendFlags);
    return Conclude(result, m_handle, Direction::kOut, milliseconds);
}

Socket::Transfer Socket::Receive(std::span<uint8_t> buffer, uint32_t milliseconds) {
    // The buffer must not be empty, since a count of 0 would read as the peer's closing.
    const int64_t result = recv(m_handle, reinterpret_cast<char*>(buffer.data()), LengthOf(buffer), 0);
    return Conclude(result, m_handle, Direction::kIn, milliseconds);
}

}  // namespace FileSystem::Platform
