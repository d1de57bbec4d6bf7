// What goes over the connection, and the log lines and error codes for what goes wrong there.
#include "filesystem/update/net/HttpDownloader.h"

#include <algorithm>

namespace FileSystem {

using Outcome = Connection::Outcome;

bool HttpDownloader::Connect() {
    m_connection.Close();
    if (IsCancelled()) return false;
    const char* host = m_url.Host().Text();
    m_owner.log.Log(kLogInformation, "Connecting %s, %d of file %s.", host, m_url.Port(), FullUrl());
    if (ConnectDirect()) return true;
    if (!IsCancelled()) m_owner.log.Log(kLogError, "Connect fail %s, %d of file %s.", host, m_url.Port(), FullUrl());
    return Fail(kConnectFailed);
}

bool HttpDownloader::ConnectDirect() {
    const std::optional<Platform::Ipv4Address> address = Platform::Resolve(m_url.Host().Text());
    if (!address) return false;
    const auto [a, b, c, d] = *address;
    m_owner.log.Log(kLogInformation, "connect to ip %u.%u.%u.%u when download file %s", a, b, c, d, FullUrl());
    return m_connection.Connect(*address, static_cast<uint32_t>(m_url.Port()));
}

bool HttpDownloader::SendRequest(Request request) {
    const Http::Request parts = {.kind = request,
                                 .url = m_url,
                                 .omitsDefaultPort = m_task.omitsDefaultPort,
                                 .cookieLines = m_cookieLines.View(),
                                 .firstByte = m_task.NextByte(),
                                 .lastByte = m_task.noRange ? std::nullopt : std::optional(m_task.EndByte() - 1)};
    String<2048> text(m_owner.allocator);
    if (!parts.AppendTo(text)) return Fail(kNothingToSend);
    m_owner.log.Log(kLogInformation, "Send http %s request %s\n%s", request == Request::kHead ? "head" : "get",
                    FullUrl(), Loggable(text.View()).Text());

    const Outcome outcome = m_connection.SendAll(AsBytes(text.View()));
    if (outcome == Outcome::kDone) return true;
    // A part of the request may have gone out.
    m_connection.Close();
    if (outcome == Outcome::kInterrupted) return false;
    if (outcome == Outcome::kNotConnected) return Fail(kSendWithoutConnection);
    return Fail(outcome == Outcome::kClosedByPeer ? kNothingSent : kSendFailed);
}

Outcome HttpDownloader::ReceiveHeader(Reply& reply, size_t limit) {
    // One time-out for the whole header: were each byte given its own, a server that drips it could hold the task
    // for as many time-outs as a header may have bytes. The headers of a round share twice that, or a chain of
    // redirects, each in time, could hold it for as many time-outs as the chain may have links.
    const uint64_t start = Clock::Now();
    const uint32_t left = kRoundHeaderMilliseconds - std::min(kRoundHeaderMilliseconds, m_round.headerMilliseconds);
    const Clock::Deadline deadline(std::min(Connection::kReceiveTimeOutMilliseconds, left));
    reply.size = reply.headerSize = 0;
    Outcome outcome = Outcome::kDone;
    while (reply.headerSize == 0 && reply.size < limit) {
        const Connection::Received received = Receive({reply.bytes + reply.size, limit - reply.size}, deadline);
        outcome = received.outcome;
        if (outcome != Outcome::kDone) break;
        reply.size += received.count;
        if (const size_t end = Http::FindHeaderEnd(reply.Text())) reply.headerSize = end + 1;
    }
    m_round.headerMilliseconds += static_cast<uint32_t>(Clock::Now() - start);
    m_round.isLate |= outcome == Outcome::kTimedOut;
    return outcome;
}

Connection::Received HttpDownloader::Receive(MutableBytes buffer, const Clock::Deadline& deadline) {
    const Connection::Received received = m_connection.Receive(buffer, Connection::Amount::kAny, deadline);
    ReportReceive(received);
    return received;
}

void HttpDownloader::ReportReceive(const Connection::Received& received) {
    switch (received.outcome) {
        case Outcome::kDone:
        case Outcome::kInterrupted:
            break;
        case Outcome::kNotConnected:
            m_owner.log.Log(kLogError, "the socket is not connected when recv data of  %s.", FullUrl());
            m_lastError = kReceiveWithoutConnection;
            break;
        case Outcome::kNoBytes:
            m_owner.log.Log(kLogError, "buffer is invalid when recv data of  %s.", FullUrl());
            m_lastError = kNoRoomToReceive;
            break;
        case Outcome::kTimedOut:
            m_owner.log.Log(kLogError, "time out when recv data of  %s.", FullUrl());
            break;
        case Outcome::kFailed:
            m_owner.log.Log(kLogError, "socket error when recv data of %s, error code is %d.", FullUrl(),
                            received.systemError);
            m_lastError = kReceiveFailed;
            break;
        case Outcome::kClosedByPeer:
            m_owner.log.Log(kLogError, "socket is closed when recv data of %s.", FullUrl());
            m_lastError = kClosedByPeer;
            break;
    }
}

bool HttpDownloader::Fail(LastError error) {
    m_lastError = error;
    return false;
}

}  // namespace FileSystem
