// The course of a task: it goes from base URL to base URL, and on each makes attempts until one is conclusive.
#include "filesystem/platform/Clock.h"
#include "filesystem/support/FileName.h"
#include "filesystem/update/net/HttpDownloader.h"
#include "filesystem/update/net/HttpText.h"

namespace FileSystem {
namespace {

// Blanks and tabs around a base URL would stand in front of the file's name, inside its path.
std::string_view TakeEntry(std::string_view& list) {
    const std::string_view entry = Http::UpTo(';', list);
    list = Http::TrimFront(list.substr(entry.size()), ";");
    return Http::Trim(entry);
}

// Empty when no entry has that id.
std::string_view EntriesAfter(FileId id, std::string_view list) {
    while (!list.empty() && HashFileName(TakeEntry(list)) != id) {
    }
    return list;
}

// The first entry of `rest`, a part of `list`, that a request can use and no earlier entry repeats. Empty for none.
std::string_view FirstTried(std::string_view rest, std::string_view list) {
    while (!rest.empty()) {
        const std::string_view entry = TakeEntry(rest);
        // An entry that repeats an earlier one would lead back there, and those after it would never be reached.
        if (EntriesAfter(HashFileName(entry), list).size() == rest.size() && Http::Url::IsBase(entry)) return entry;
    }
    return {};
}

// The first entry follows the last, and any that the list does not hold.
std::string_view EntryAfter(FileId id, std::string_view list) {
    const std::string_view entry = FirstTried(EntriesAfter(id, list), list);
    return entry.empty() ? FirstTried(list, list) : entry;
}

}  // namespace

bool HttpDownloader::HasBaseUrl() const {
    return !FirstTried(m_baseUrlList.View(), m_baseUrlList.View()).empty();
}

void HttpDownloader::MovePast(FileId baseUrlId) {
    m_baseUrl.Clear();
    m_baseUrlId = baseUrlId;
}

void HttpDownloader::NextBaseUrl() {
    const std::string_view next = EntryAfter(m_baseUrlId, m_baseUrlList.View());
    m_baseUrlId = HashFileName(next);
    m_baseUrl.Assign(next);
}

bool HttpDownloader::RunTask() {
    // No range can say "no bytes".
    if (m_task.count == 0) return true;
    if (m_baseUrl.IsEmpty()) NextBaseUrl();
    while (!TryBaseUrl()) {
        if (!WaitForRetry()) return false;
        NextBaseUrl();
    }
    return true;
}

bool HttpDownloader::WaitForRetry() {
    if (IsCancelled()) return false;
    if (--m_task.retriesLeft <= 0) {
        m_owner.log.Log(kLogError, "No more retry %s, quit.", FullUrl());
        return false;
    }
    m_owner.log.Log(kLogInformation, "Wait %d mini seconds to retry %s...", kRetryWaitMilliseconds, FullUrl());
    // A file that no mirror has is retried for minutes, so the wait does not look every millisecond. A cancel cuts
    // it short; the looks are for a clock that a test advances.
    constexpr uint32_t kLookMilliseconds = 20;
    return Clock::Pause(
        kRetryWaitMilliseconds, [this] { return IsCancelled(); },
        [this] { m_cancelRequested.Wait(kLookMilliseconds); });
}

bool HttpDownloader::TryBaseUrl() {
    SelectUrl();
    m_round = {};
    Attempt attempt = Attempt::kAgain;
    while (attempt == Attempt::kAgain && MayGoOn()) attempt = MakeAttempt();
    return attempt == Attempt::kDone;
}

// Without memory the URL is left without a host, so the connect fails and costs a retry.
void HttpDownloader::SelectUrl() {
    m_fullUrl.Clear();
    m_fullUrl.AppendAll({m_baseUrl.View(), m_remoteName.View()});

    String<128> previousHost(m_owner.allocator);
    const bool isHostKnown = previousHost.Assign(m_url.Host().View());
    const int32_t previousPort = m_url.Port();
    m_url.Parse(m_fullUrl.View());
    if (!isHostKnown || m_url.Host().View() != previousHost.View() || m_url.Port() != previousPort) {
        m_connection.Close();
    }
}

HttpDownloader::Attempt HttpDownloader::MakeAttempt() {
    m_owner.log.Log(kLogInformation, "Task go %s, from %u, size %u.", FullUrl(), m_task.first, m_task.count);

    if (m_round.wantsInfo && !QueryInfoByHead()) {
        if (!IsCancelled()) m_owner.log.Log(kLogError, "Get Info fail %s.", FullUrl());
        return m_round.redirected ? Attempt::kAgain : Attempt::kFailed;
    }
    if (!m_connection.IsConnected() && !Connect()) return Attempt::kFailed;

    if (m_task.noRange && m_task.received == 0) {
        if (const std::optional<Attempt> attempt = Fetch(Request::kWholeFile)) return *attempt;
    }
    if (const std::optional<Attempt> attempt = Fetch(Request::kRange)) return *attempt;

    // The server may want a cookie, or have a redirect that only an info query can follow.
    return std::exchange(m_round.wantsInfo, true) ? Attempt::kFailed : Attempt::kAgain;
}

std::optional<HttpDownloader::Attempt> HttpDownloader::Fetch(Request request) {
    const bool followsRedirect = std::exchange(m_round.redirected, false);
    Reply reply;
    if (RequestData(request, reply)) return ReceiveFile(reply) ? Attempt::kDone : Attempt::kFailed;
    if (IsCancelled()) return Attempt::kFailed;

    m_owner.log.Log(kLogError,
                    request == Request::kWholeFile ? "Fail to get file %s by HTTP1.0." : "Fail to get file %s.",
                    FullUrl());
    if (!MayGoOn()) return Attempt::kFailed;
    if (followsRedirect && !m_task.omitsDefaultPort) {
        // Some targets of redirects know their own name only without ":80". Start over from the task's own URL.
        m_task.omitsDefaultPort = true;
        m_round.redirected = false;
        m_url.Parse(m_fullUrl.View());
        return Attempt::kAgain;
    }
    return m_round.redirected ? std::optional(Attempt::kAgain) : std::nullopt;
}

void HttpDownloader::FollowRedirect(Request request, std::string_view location) {
    String<512> target(m_owner.allocator);
    // Without memory the URL is left without a host, so the connect fails and costs a retry.
    if (!m_url.Resolve(location, target)) target.Clear();
    m_connection.Close();
    m_url.Parse(target.View());
    m_round.redirected = true;
    ++m_round.redirects;
    m_owner.log.Log(kLogInformation,
                    request == Request::kHead      ? "redirect file %s to %s."
                    : request == Request::kInfoGet ? "Redirect file %s to %s."
                                                   : "Redirect file %s to %s",
                    FullUrl(), target.Text());
}

}  // namespace FileSystem
