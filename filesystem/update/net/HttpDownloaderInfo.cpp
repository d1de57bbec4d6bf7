// The info queries, made once a request for data has failed. They follow redirects, collect cookies and learn whether
// the file is there. True lets the task go on to its next request for data.
#include "filesystem/update/net/HttpDownloader.h"

#include <algorithm>

namespace FileSystem {
namespace {

bool HasOverlongLength(const Http::InfoReply& info) {
    return info.lengthCharacters > Http::InfoReply::kMaxLengthCharacters;
}

bool IsRefusal(int status) {
    return status < 200 || status > 399;
}

}  // namespace

bool HttpDownloader::QueryInfoByHead() {
    m_round.redirected = false;
    if (!Connect()) return false;
    if (!SendRequest(Request::kHead)) {
        if (!IsCancelled()) m_owner.log.Log(kLogError, "Send http head request of file %s failed.", FullUrl());
        return false;
    }

    Reply reply;
    const bool isReadable = ReceiveInfoHeader(reply);
    if (reply.headerSize == 0 || !reply.AfterHeader().empty()) m_connection.Close();
    if (IsCancelled()) return false;
    if (!isReadable) {
        m_owner.log.Log(kLogError, "get http head of file %s failed, %s.", FullUrl(), Loggable(reply.Text()).Text());
        return true;
    }
    m_owner.log.Log(kLogInformation, "get http head of file %s, success, %s.", FullUrl(),
                    Loggable(reply.InfoHeader()).Text());

    const Http::InfoReply info = ReadInfo(Request::kHead, reply);
    if (HasOverlongLength(info)) {
        m_owner.log.Log(kLogError, "get http head of file %s, failed length error %d > %d.", FullUrl(),
                        info.lengthCharacters, Http::InfoReply::kMaxLengthCharacters);
        return false;
    }
    return JudgeHeadReply(info);
}

bool HttpDownloader::JudgeHeadReply(const Http::InfoReply& info) {
    if (!info.status) return Fail(kNoStatusLine);
    if (IsRefusal(*info.status)) {
        m_owner.log.Log(kLogInformation, "get http head of file %s, ret code fail %d.", FullUrl(), *info.status);
        return false;
    }
    if (*info.status >= 300) {
        if (m_round.redirected) return false;
        if (info.length) return Fail(kNoLocation);
        // Some servers name the target in the reply to a GET only, and some have closed the connection by now.
        return QueryInfoByGet() || (!m_round.redirected && MayGoOn() && Connect() && QueryInfoByGet());
    }
    if (info.length) {
        m_owner.log.Log(kLogInformation, "get http head of file %s success, Length=%d.", FullUrl(), *info.length);
    } else {
        m_lastError = kNoLength;
        m_owner.log.Log(kLogWarning, "get http head of file %s success, no file length info.", FullUrl());
    }
    return true;
}

bool HttpDownloader::QueryInfoByGet() {
    Reply reply;
    const bool isSent = SendRequest(Request::kInfoGet);
    const bool isReadable = isSent && ReceiveInfoHeader(reply);
    // The body stays unread.
    m_connection.Close();
    if (IsCancelled()) return false;
    if (!isSent) {
        m_owner.log.Log(kLogError, "Send http get request of file %s failed.", FullUrl());
        return false;
    }
    if (!isReadable) {
        m_owner.log.Log(kLogError, "get http by get of file %s failed, %s.", FullUrl(), Loggable(reply.Text()).Text());
        return true;
    }
    m_owner.log.Log(kLogInformation, "get http by get result of file %s success %s.", FullUrl(),
                    Loggable(reply.InfoHeader()).Text());

    const Http::InfoReply info = ReadInfo(Request::kInfoGet, reply);
    return !HasOverlongLength(info) && JudgeGetReply(info);
}

bool HttpDownloader::JudgeGetReply(const Http::InfoReply& info) {
    if (!info.status) return Fail(kNoStatusLine);
    if (IsRefusal(*info.status)) {
        m_owner.log.Log(kLogInformation, "Get info by get of file %s ret code fail %d.", FullUrl(), *info.status);
        return false;
    }
    if (*info.status >= 300) {
        if (m_round.redirected) return false;
        m_owner.log.Log(kLogError, "Get info by get of file %s fail, retcode= %d, but not redirect.", FullUrl(),
                        *info.status);
        return Fail(kNoLocation);
    }
    if (info.length) {
        m_owner.log.Log(kLogInformation, "Get info by get of file %s success, Length=%d.", FullUrl(), *info.length);
    } else {
        m_lastError = kNoLength;
        m_owner.log.Log(kLogWarning, "Get info by get of file %s success, no file length info.", FullUrl());
    }
    return true;
}

// A server that falls silent or closes the connection has given an empty header.
bool HttpDownloader::ReceiveInfoHeader(Reply& reply) {
    using Outcome = Connection::Outcome;
    const Outcome outcome = ReceiveHeader(reply, kMaxHeaderSize);
    if (outcome == Outcome::kDone && reply.headerSize == 0) {
        ReportReceive({Outcome::kNoBytes});
        return false;
    }
    return outcome == Outcome::kDone || outcome == Outcome::kTimedOut || outcome == Outcome::kClosedByPeer;
}

Http::InfoReply HttpDownloader::ReadInfo(Request request, const Reply& reply) {
    std::string_view lines = reply.InfoHeader();
    const Http::InfoReply info = Http::ParseInfoReply(lines);
    while (const std::optional<std::string_view> cookie = Http::ReadCookie(lines)) SetCookie(*cookie);

    if (info.location) FollowRedirect(request, *info.location);
    return info;
}

// A server that gives its cookie anew with every reply, or a new one with each, must not make the requests grow. One
// that would take them past their bound is dropped, as a browser drops a cookie too large to keep. Without memory the
// cookie is lost, or all of them; a server that insists on them then costs a retry, and sets them again.
void HttpDownloader::SetCookie(std::string_view cookie) {
    String<128> lines(m_owner.allocator);
    if (!Http::PutCookie(m_cookieLines.View(), cookie, lines)) return;
    if (lines.Length() <= Http::kMaxCookieLinesLength &&
        static_cast<size_t>(std::ranges::count(lines.View(), '\n')) <= Http::kMaxCookieLines) {
        m_cookieLines.Assign(lines.View());
    } else if (!std::exchange(m_task.hasDroppedCookie, true)) {
        m_owner.log.Log(kLogWarning, "Cookies of %s beyond %u bytes or %u lines are dropped.", FullUrl(),
                        static_cast<unsigned>(Http::kMaxCookieLinesLength),
                        static_cast<unsigned>(Http::kMaxCookieLines));
    }
}

}  // namespace FileSystem
