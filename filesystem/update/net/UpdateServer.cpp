// The query.
#include "filesystem/update/net/UpdateServer.h"

#include "filesystem/platform/Clock.h"

namespace FileSystem {
namespace {

constexpr const char* kQueryTag = "FileSystem::UpdateServer::Go";

bool ReceiveAll(Connection& connection, MutableBytes buffer) {
    return connection.Receive(buffer, Connection::Amount::kAll).outcome == Connection::Outcome::kDone;
}

}  // namespace

// The seed only has to differ from player to player.
UpdateServer::UpdateServer(Owner owner, Signal* ended)
    : m_owner(owner),
      m_ended(ended),
      m_random(static_cast<uint32_t>(Clock::Now() ^ reinterpret_cast<uintptr_t>(this))) {}

UpdateServer::~UpdateServer() {
    Stop();
}

bool UpdateServer::Configure(const char* host, uint32_t port, const char* productName) {
    m_port = port;
    return m_host.Assign(host ? host : "") && m_productName.Assign(productName ? productName : "");
}

bool UpdateServer::Start() {
    Stop();
    m_stopped = false;
    SetResult({});
    ClearBaseUrls();
    if (m_thread.Start<&UpdateServer::ThreadProc>(*this)) return true;
    SetResult({.status = Status::kFailed});
    return false;
}

void UpdateServer::RequestStop() {
    m_stopped = true;
}

void UpdateServer::Stop() {
    RequestStop();
    m_thread.Wait();
}

UpdateServer::Result UpdateServer::GetResult() const {
    MutexLock lock(m_lock);
    return m_result;
}

void UpdateServer::SetResult(const Result& result) {
    MutexLock lock(m_lock);
    m_result = result;
}

void UpdateServer::ThreadProc() {
    SetResult(Go());
    if (m_ended) m_ended->Notify();
}

UpdateServer::Result UpdateServer::Go() {
    if (IsStopped()) return {};
    m_owner.log.Log(kLogInformation, "Connect to update server \"%s, %u\"...", Host(), m_port);
    Connection connection(m_stopped);
    const std::optional<Platform::Ipv4Address> address = Platform::Resolve(Host());
    if (!address || !connection.Connect(*address, m_port)) {
        m_owner.log.Log(kLogError, "Connect to update server \"%s, %u\" failed.", Host(), m_port);
        return {.status = Status::kFailed};
    }

    UpdateReplyHeader header;
    if (!SendRequest(connection) || !ReceiveReply(connection, header)) {
        return {.status = IsStopped() ? Status::kUnfinished : Status::kFailed};
    }
    return {Status::kSucceeded, header.version, header.size, header.thirdValue};
}

bool UpdateServer::SendRequest(Connection& connection) {
    const Buffer request = NewUpdateRequest(m_owner.allocator, m_productName.View(), kQueryTag);
    return request && connection.SendAll(request) == Connection::Outcome::kDone;
}

bool UpdateServer::ReceiveReply(Connection& connection, UpdateReplyHeader& header) {
    if (!ReceiveAll(connection, {reinterpret_cast<uint8_t*>(&header), sizeof header}) || !header.IsGood()) return false;
    const Buffer body(m_owner.allocator, header.BodySize(), kQueryTag);
    if (!body || !ReceiveAll(connection, body)) return false;

    ByteReader reader(body);
    if (ReadEchoedName(reader, header) != m_productName.View()) return false;
    for (uint32_t index = 0; index < header.urlCount; ++index) {
        const std::optional<UpdateUrlEntry> entry = ReadUrlEntry(reader);
        if (IsStopped() || !entry || !InsertBaseUrl(entry->url, entry->preferred)) return false;
    }
    return true;
}

}  // namespace FileSystem
