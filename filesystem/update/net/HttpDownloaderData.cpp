// Asking for a file's bytes and handing them on.
#include <algorithm>

#include "filesystem/update/net/HttpDownloader.h"

namespace FileSystem {
namespace {

constexpr size_t kShortestDataHeader = 4;
constexpr size_t kBodyPieceSize = 4096;
constexpr uint32_t kReceiveTimeOut = Connection::kReceiveTimeOutMilliseconds;

}  // namespace

// The second try serves a redirect, and a kept connection that the server has closed meanwhile; not a server that
// was too slow to answer.
bool HttpDownloader::RequestData(Request request, Reply& reply) {
    const auto exchange = [&] {
        if (SendRequest(request) && ReadResponseHeader(request, reply)) return true;
        // Whatever still comes would be taken for the next reply.
        m_connection.Close();
        return false;
    };
    return exchange() || (MayGoOn() && Connect() && exchange());
}

bool HttpDownloader::ReadResponseHeader(Request request, Reply& reply) {
    if (!ReceiveDataHeader(reply)) return false;
    m_owner.log.Log(kLogInformation, "Get head of %s success.\n%s", FullUrl(), Loggable(reply.Header()).Text());

    const Http::DataReply fields = Http::ParseDataReply(reply.Header());
    if (fields.status / 100 == 3 && !fields.location.empty()) {
        FollowRedirect(request, fields.location);
        return false;
    }
    // Whatever the rest of the reply is, it may show that the file cannot hold the bytes that are wanted.
    if (const std::optional<uint64_t> size = Http::ShownFileSize(fields, m_task.NextByte());
        size && !m_task.handler->OnFileSize(*size)) {
        m_owner.log.Log(kLogError, "File %s has no more than %llu bytes, which the download does not take.", FullUrl(),
                        static_cast<unsigned long long>(*size));
        return false;
    }
    const std::optional<Http::BodyRange> body = Http::LocateBody(fields, m_task.NextByte());
    if (!body) {
        m_owner.log.Log(kLogError, "retcode fail %s, retcode=%d", FullUrl(), fields.status);
        return false;
    }
    reply.body = *body;
    return true;
}

bool HttpDownloader::ReceiveDataHeader(Reply& reply) {
    ReceiveHeader(reply, sizeof reply.bytes);
    if (IsCancelled()) return false;
    if (reply.headerSize > 0 && reply.headerSize <= kMaxHeaderSize) return true;

    if (reply.size > kMaxHeaderSize) {
        m_owner.log.Log(kLogError, "File header is too long of %s, %s", FullUrl(), Loggable(reply.Text()).Text());
    } else if (reply.size < kShortestDataHeader) {
        m_owner.log.Log(kLogError, "Read the first 4 character of header when get file %s failed, last err %d.",
                        FullUrl(), m_lastError);
    } else {
        m_owner.log.Log(kLogError, "Get head of %s failed, %s, last err %d", FullUrl(), Loggable(reply.Text()).Text(),
                        m_lastError);
    }
    return false;
}

bool HttpDownloader::ReceiveFile(const Reply& reply) {
    m_owner.log.Log(kLogInformation, "Receiving file %s data from %u, size %u  ...", FullUrl(),
                    m_task.first + m_task.received, m_task.count);
    if (!ReceiveBody(reply)) m_connection.Close();

    if (m_task.received == m_task.count) {
        m_owner.log.Log(kLogInformation, "Finish task session normally %s, size %u, quit.", FullUrl(), m_task.received);
        return true;
    }
    if (!IsCancelled()) {
        m_owner.log.Log(kLogError, "Fail to get data of %s, downloaded size %u / %u.", FullUrl(), m_task.received,
                        m_task.count);
    }
    return false;
}

bool HttpDownloader::ReceiveBody(const Reply& reply) {
    const uint64_t length = std::min(m_task.EndByte() - reply.body.start, reply.body.length);
    Bytes early = reply.AfterHeader();  // what came with the header
    const bool hasSurplus = early.size() > length;
    if (hasSurplus) early = early.first(static_cast<size_t>(length));

    uint8_t buffer[kBodyPieceSize];
    for (uint64_t done = 0; done < length;) {
        const auto room = static_cast<size_t>(std::min<uint64_t>(length - done, sizeof buffer));
        Bytes piece = early.first(std::min(room, early.size()));
        early = early.subspan(piece.size());
        // Any byte of a body restarts the wait: a slow server may still send a large file whole.
        if (piece.empty()) piece = {buffer, Receive({buffer, room}, Clock::Deadline(kReceiveTimeOut)).count};
        if (piece.empty() || IsCancelled() || !Deliver(piece, reply.body.start + done)) return false;
        done += piece.size();
    }
    return !hasSurplus && reply.body.length == length;
}

bool HttpDownloader::Deliver(Bytes piece, uint64_t position) {
    // A server that ignores ranges begins with bytes that were not asked for.
    ByteReader wanted(piece);
    if (!wanted.Skip(m_task.NextByte() - position) || wanted.Rest().empty()) return true;

    if (!m_task.handler->OnData(wanted.Rest())) {
        m_owner.log.Log(kLogError, "Write file failed when downloading file %s.", m_remoteName.Text());
        return false;
    }
    m_task.received += static_cast<uint32_t>(wanted.Rest().size());
    return true;
}

}  // namespace FileSystem
