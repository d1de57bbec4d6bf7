/*
 * Implements the platform's name lookup and sockets in memory. Connecting allocates a string,
 * sending passes the request to the network's answer function and appends the reply to that
 * string, and receiving takes bytes from its front. Once the string is empty, the network's ending
 * decides what the reader meets. The calls find the network through one global pointer, so a
 * MemoryNetwork must exist for as long as sockets send or receive.
 */
#include "tests/fuzz/MemoryNetwork.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "filesystem/platform/Clock.h"
#include "filesystem/platform/Socket.h"
#include "filesystem/support/Bytes.h"

namespace {

const Fuzz::MemoryNetwork* g_network = nullptr;

// A socket's handle is the address of its unread bytes.
std::string& Unread(intptr_t handle) {
    return *reinterpret_cast<std::string*>(handle);
}

}  // namespace

Fuzz::MemoryNetwork::MemoryNetwork(std::function<std::string(std::string_view)> function)
    : answer(std::move(function)) {
    g_network = this;
}

Fuzz::MemoryNetwork::~MemoryNetwork() {
    g_network = nullptr;
}

namespace FileSystem::Platform {

SocketLibrary::SocketLibrary() : m_started(true) {}
SocketLibrary::~SocketLibrary() = default;

std::optional<Ipv4Address> Resolve(const char* host) {
    // An empty name is the one lookup that fails.
    return *host ? std::optional(Ipv4Address{127, 0, 0, 1}) : std::nullopt;
}

void Socket::Close() {
    // The handle is marked closed as it is taken, so closing twice deletes the string once.
    if (IsOpen()) delete &Unread(std::exchange(m_handle, kClosed));
}

bool Socket::BeginConnect(Ipv4Address /*address*/, uint16_t /*port*/) {
    m_handle = reinterpret_cast<intptr_t>(new std::string);
    return true;
}

Socket::Progress Socket::WaitForConnect(uint32_t /*milliseconds*/) {
    return Progress::kDone;
}

void Socket::SetOptions(uint32_t /*timeOutMilliseconds*/, int /*receiveBufferSize*/) {}

Socket::Transfer Socket::Send(std::span<const uint8_t> bytes, uint32_t /*milliseconds*/) {
    Unread(m_handle) += g_network->answer(AsText(bytes));
    return {Progress::kDone, static_cast<uint32_t>(bytes.size())};
}

Socket::Transfer Socket::Receive(std::span<uint8_t> buffer, uint32_t /*milliseconds*/) {
    using Ending = Fuzz::MemoryNetwork::Ending;
    std::string& unread = Unread(m_handle);
    if (unread.empty() && g_network->ending == Ending::kReset) return {Progress::kFailed, 0, ECONNRESET};
    if (unread.empty() && g_network->ending == Ending::kSilence) {
        // The clock is moved on instead of waiting, so a time-out can run out without real time
        // passing.
        Clock::Advance(60'000);
        return {Progress::kPending};
    }
    // With kClose and nothing unread this is zero, and a finished receive of zero bytes tells the
    // reader that the peer has closed.
    const size_t count = std::min({unread.size(), buffer.size(), g_network->pieceSize});
    std::copy_n(unread.begin(), count, buffer.begin());
    unread.erase(0, count);
    return {Progress::kDone, static_cast<uint32_t>(count)};
}

}  // namespace FileSystem::Platform
