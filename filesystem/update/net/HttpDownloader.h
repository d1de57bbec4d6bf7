// The HTTP client: one worker thread and one kept-alive connection, which serve one task at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "filesystem/platform/Clock.h"
#include "filesystem/platform/Mutex.h"
#include "filesystem/support/List.h"
#include "filesystem/support/Owner.h"
#include "filesystem/support/String.h"
#include "filesystem/support/Thread.h"
#include "filesystem/update/net/Connection.h"
#include "filesystem/update/net/HttpReply.h"
#include "filesystem/update/net/HttpRequest.h"
#include "filesystem/update/net/IDownloadEventHandler.h"
#include "filesystem/update/net/Url.h"

namespace FileSystem {

class IBaseUrlSource {
public:
    // As UpdateServer::GetBaseUrlList. Called by StartTask, with no lock of the downloader held.
    virtual bool GetBaseUrlList(StringBase& list, bool usableOnly) = 0;

protected:
    ~IBaseUrlSource() = default;
};

// Start, Stop, StartTask and MovePast are called by one thread at a time: the one that has borrowed the downloader.
// Whatever waits for the worker (Stop, StartTask, CancelTask) must not be called from a handler.
class HttpDownloader : public ListNode<> {
public:
    // `baseUrls` outlives the downloader.
    HttpDownloader(Owner owner, IBaseUrlSource& baseUrls);
    ~HttpDownloader();

    // Starts the worker thread.
    bool Start();
    // Ends the task, if any, and waits for the worker's end.
    void Stop();
    // Lets many downloaders end side by side before each is waited for.
    void RequestStop();

    // Fetches `count` bytes of `remoteName` from byte `first` on, after cancelling a task that still runs. A
    // `noRange` task first asks for the whole file. The name is copied; the handler lives until its OnFinish has
    // returned, which CancelTask makes sure of. False, and no OnFinish, without a worker, memory or a base URL that
    // a request can use.
    bool StartTask(IDownloadEventHandler& handler, const char* remoteName, uint32_t first, uint32_t count,
                   bool noRange);
    // Makes the task end soon. Takes no lock, so any thread may call it, and so may a handler.
    void RequestCancel();
    // Returns once no task runs.
    void CancelTask();

    // The name hash of the base URL in use. For a handler, or while no task runs.
    FileId CurrentBaseUrlId() const { return m_baseUrlId; }
    // While no task runs: the next task starts at the entry that follows this base URL in its list.
    void MovePast(FileId baseUrlId);

private:
    static constexpr int kRetries = 100;
    static constexpr int kRetryWaitMilliseconds = 1000;
    static constexpr int kMaxRedirects = 20;
    // Of a reply, blank line included. Longer ones are refused.
    static constexpr size_t kMaxHeaderSize = 8192;

    using Request = Http::Request::Kind;
    enum class Work { kNone, kTask, kEnd };
    // Going again is free; a failure costs a retry.
    enum class Attempt { kDone, kAgain, kFailed };

    // Only log lines show these.
    enum LastError : int {
        kNoError = 0,
        kSendWithoutConnection = 7,
        kNothingSent = 8,
        kSendFailed = 9,
        kNothingToSend = 10,
        kReceiveWithoutConnection = 11,
        kNoRoomToReceive = 12,
        kReceiveFailed = 13,
        kClosedByPeer = 14,
        kConnectFailed = 0x10003,
        kNoLength = -200,
        kNoLocation = -201,
        kNoStatusLine = -202,
    };

    struct Task {
        // Positions in the remote file.
        uint64_t NextByte() const { return uint64_t{first} + received; }
        uint64_t EndByte() const { return uint64_t{first} + count; }

        IDownloadEventHandler* handler = nullptr;
        uint32_t first = 0;
        uint32_t count = 0;
        bool noRange = false;
        uint32_t received = 0;  // taken by the handler
        int retriesLeft = kRetries;
        bool omitsDefaultPort = false;
        bool hasDroppedCookie = false;  // which is said once
    };

    // The attempts on one base URL, from one retry to the next.
    struct Round {
        bool wantsInfo = false;
        bool redirected = false;  // by the request being made, or else by the last
        int redirects = 0;
        // A reply header was not whole within the receive time-out after its request, or the round's headers have
        // taken twice that. A host that slow would be as slow to answer the next request, so it is asked nothing more.
        bool isLate = false;
        uint32_t headerMilliseconds = 0;  // waited for reply headers
    };
    static constexpr uint32_t kRoundHeaderMilliseconds = 2 * Connection::kReceiveTimeOutMilliseconds;

    // The first bytes of a reply: its header and whatever arrived with that.
    struct Reply {
        std::string_view Text() const { return AsText({bytes, size}); }
        std::string_view Header() const { return AsText({bytes, headerSize}); }
        // Without the last line feed.
        std::string_view InfoHeader() const { return Header().substr(0, headerSize - 1); }
        Bytes AfterHeader() const { return {bytes + headerSize, size - headerSize}; }

        uint8_t bytes[kMaxHeaderSize + 1];  // one more tells a header that is too long
        size_t size = 0;
        size_t headerSize = 0;  // 0 while its end has not arrived
        Http::BodyRange body;   // of an accepted reply with data
    };

    bool IsCancelled() const { return m_cancelled; }
    bool MayGoOn() const { return !IsCancelled() && m_round.redirects < kMaxRedirects && !m_round.isLate; }
    const char* FullUrl() const { return m_fullUrl.Text(); }
    Http::LoggableHeader Loggable(std::string_view header) const { return {m_owner.allocator, header}; }

    // HttpDownloader.cpp
    Work CurrentWork();
    void ThreadProc();
    void FinishTask(bool ok);

    // HttpDownloaderTask.cpp
    // Whether the list holds a base URL that a request can use. Those that it cannot are passed over.
    bool HasBaseUrl() const;
    bool RunTask();
    void NextBaseUrl();
    bool WaitForRetry();
    bool TryBaseUrl();
    void SelectUrl();
    Attempt MakeAttempt();
    // Nothing when the request failed and no redirect had a part in that.
    std::optional<Attempt> Fetch(Request request);
    // `location` came in the reply to `request`, and may be relative to the URL in use.
    void FollowRedirect(Request request, std::string_view location);

    // HttpDownloaderData.cpp
    // A failure leaves no connection.
    bool RequestData(Request request, Reply& reply);
    bool ReadResponseHeader(Request request, Reply& reply);
    bool ReceiveDataHeader(Reply& reply);
    bool ReceiveFile(const Reply& reply);
    // Delivers as much of the task as the body holds. True when that has left nothing unread on the connection.
    bool ReceiveBody(const Reply& reply);
    // `piece` lies at `position` in the remote file, which is not beyond the task's next byte.
    bool Deliver(Bytes piece, uint64_t position);

    // HttpDownloaderInfo.cpp
    bool QueryInfoByHead();
    bool JudgeHeadReply(const Http::InfoReply& info);
    bool QueryInfoByGet();
    bool JudgeGetReply(const Http::InfoReply& info);
    bool ReceiveInfoHeader(Reply& reply);
    // Also keeps the reply's cookies and follows its Location.
    Http::InfoReply ReadInfo(Request request, const Reply& reply);
    void SetCookie(std::string_view cookie);

    // HttpDownloaderWire.cpp
    // A new connection for the URL in use.
    bool Connect();
    bool ConnectDirect();
    bool SendRequest(Request request);
    // Done when the header has ended or `limit` bytes are there. Times out once the receive time-out has passed.
    Connection::Outcome ReceiveHeader(Reply& reply, size_t limit);
    // Whatever arrives before the deadline.
    Connection::Received Receive(MutableBytes buffer, const Clock::Deadline& deadline);
    void ReportReceive(const Connection::Received& received);
    // Always false.
    bool Fail(LastError error);

    const Owner m_owner;
    IBaseUrlSource& m_baseUrlSource;

    Thread m_thread;
    Signal m_workArrived;
    Signal m_taskEnded;
    Signal m_cancelRequested;              // ends the wait before a retry
    std::atomic<bool> m_cancelled = true;  // also set while stopped
    Mutex m_lock;
    bool m_stopped GUARDED_BY(m_lock) = true;
    bool m_busy GUARDED_BY(m_lock) = false;  // a task is pending or running

    // The worker's while it is busy, and otherwise the borrower's.
    Task m_task;
    String<1024> m_baseUrlList{m_owner.allocator};
    String<128> m_remoteName{m_owner.allocator};
    String<128> m_cookieLines{m_owner.allocator};
    String<128> m_baseUrl{m_owner.allocator};  // kept from task to task; empty: take the one after m_baseUrlId
    FileId m_baseUrlId = 0;

    // The worker's alone.
    Round m_round;
    String<128> m_fullUrl{m_owner.allocator};  // what log lines name; no redirect changes it
    Http::Url m_url{m_owner.allocator};        // where requests go
    Connection m_connection{m_cancelled};      // if there is one, it leads to m_url and no reply is under way
    LastError m_lastError = kNoError;
};

}  // namespace FileSystem
