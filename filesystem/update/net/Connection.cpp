#include "filesystem/update/net/Connection.h"

#include "filesystem/platform/Clock.h"

namespace FileSystem {
namespace {

using Progress = Platform::Socket::Progress;
using Transfer = Platform::Socket::Transfer;

constexpr int kReceiveBufferSize = 65535;

}  // namespace

bool Connection::Connect(Platform::Ipv4Address address, uint32_t port) {
    Close();
    if (port > UINT16_MAX || !m_socket.BeginConnect(address, static_cast<uint16_t>(port)) || !WaitForConnect()) {
        Close();
        return false;
    }
    m_socket.SetOptions(kSocketTimeOutMilliseconds, kReceiveBufferSize);
    return true;
}

bool Connection::WaitForConnect() {
    const Clock::Deadline deadline(kConnectTimeOutMilliseconds);
    Progress progress;
    do {
        progress = m_socket.WaitForConnect(Clock::kPollMilliseconds);
    } while (progress == Progress::kPending && !m_interrupted && !deadline.HasPassed());
    return progress == Progress::kDone;
}

Connection::Outcome Connection::SendAll(Bytes bytes) {
    if (!IsConnected()) return Outcome::kNotConnected;
    if (bytes.empty()) return Outcome::kNoBytes;
    while (!bytes.empty()) {
        if (m_interrupted) return Outcome::kInterrupted;
        const Transfer transfer = m_socket.Send(bytes, Clock::kPollMilliseconds);
        if (transfer.progress != Progress::kPending && transfer.count == 0) return CloseAfter(transfer);
        bytes = bytes.subspan(transfer.count);
    }
    return Outcome::kDone;
}

Connection::Received Connection::Receive(MutableBytes buffer, Amount amount) {
    return Receive(buffer, amount, Clock::Deadline(kReceiveTimeOutMilliseconds));
}

Connection::Received Connection::Receive(MutableBytes buffer, Amount amount, const Clock::Deadline& deadline) {
    if (!IsConnected()) return {Outcome::kNotConnected};
    if (buffer.empty()) return {Outcome::kNoBytes};
    const size_t enough = amount == Amount::kAll ? buffer.size() : 1;
    uint32_t count = 0;
    while (count < enough) {
        if (m_interrupted) return {Outcome::kInterrupted, count};
        // Read before the look, so that bytes which came in time are never given up on.
        const bool isLate = deadline.HasPassed();
        const Transfer transfer = m_socket.Receive(buffer.subspan(count), Clock::kPollMilliseconds);
        if (transfer.progress == Progress::kPending) {
            if (isLate) return {Outcome::kTimedOut, count};
        } else if (transfer.count == 0) {
            return {CloseAfter(transfer), count, transfer.error};
        }
        count += transfer.count;
    }
    return {Outcome::kDone, count};
}

Connection::Outcome Connection::CloseAfter(const Transfer& transfer) {
    Close();
    return transfer.progress == Progress::kDone ? Outcome::kClosedByPeer : Outcome::kFailed;
}

}  // namespace FileSystem
