// Asks one update server for a product's current version and for the addresses that its files are fetched from.
#pragma once

#include <atomic>
#include <cstdint>
#include <random>

#include "filesystem/platform/Mutex.h"
#include "filesystem/support/List.h"
#include "filesystem/support/Owner.h"
#include "filesystem/support/String.h"
#include "filesystem/support/Thread.h"
#include "filesystem/update/net/Connection.h"
#include "filesystem/update/net/UpdateProtocol.h"

namespace FileSystem {

// A download address. A file's remote name is appended to it as it stands.
struct BaseUrl : ListNode<> {
    explicit BaseUrl(IMemoryAllocator& allocator) : url(allocator) {}

    String<128> url;
    FileId id = 0;  // the name hash of the text
    float weight = 0.6f;
    bool usable = true;
    bool preferred = false;
};

// Configure, Start and Stop are called by one thread at a time; the rest by any thread. Nothing but the allocator is
// called under the server's lock.
class UpdateServer : public ListNode<> {
public:
    enum class Status {
        kUnfinished,  // not started, running, or stopped after it had connected
        kSucceeded,
        kFailed,
    };

    struct Result {
        Status status = Status::kUnfinished;
        // Of the version file; 0 unless the query has succeeded.
        uint32_t version = 0;
        uint32_t size = 0;
        uint32_t thirdValue = 0;
    };

    // `ended`, when given, is notified whenever a query ends, so that whoever waits for the answer hears of it at once.
    explicit UpdateServer(Owner owner, Signal* ended = nullptr);
    ~UpdateServer();

    // Once, before all else. A null text counts as empty; without a host every query fails. False without memory.
    bool Configure(const char* host, uint32_t port, const char* productName);
    const char* Host() const { return m_host.Text(); }
    uint32_t Port() const { return m_port; }

    // Stops a running query, forgets the last answer and asks anew on a thread of its own. When the thread cannot be
    // started the query has failed.
    bool Start();
    // Lets many servers end side by side before each is waited for.
    void RequestStop();
    // Waits for the query's end. The answer stays.
    void Stop();

    Result GetResult() const;

    // Every base URL, each followed by ";". The first is drawn by weight among the preferred ones, so that the
    // players spread over them. False for an empty list or without memory.
    bool GetBaseUrlList(StringBase& list, bool usableOnly);
    bool HasUsableUrl() const;
    // Adapts the weight and the place of a base URL to how well it has served. False only for a null text.
    bool ReportResult(const char* url, float bytesPerSecond, bool ok, bool markUsable);

private:
    bool IsStopped() const { return m_stopped; }
    void SetResult(const Result& result);

    void ThreadProc();
    Result Go();
    bool SendRequest(Connection& connection);
    bool ReceiveReply(Connection& connection, UpdateReplyHeader& header);

    Owned<BaseUrl> AddBaseUrl(std::string_view url, bool preferred);
    bool InsertBaseUrl(std::string_view url, bool preferred);
    void ClearBaseUrls();

    const Owner m_owner;
    Signal* const m_ended;
    String<64> m_host{m_owner.allocator};
    String<64> m_productName{m_owner.allocator};
    uint32_t m_port = 0;

    Thread m_thread;
    std::atomic<bool> m_stopped = false;

    mutable Mutex m_lock;
    Result m_result GUARDED_BY(m_lock);
    OwningList<BaseUrl> m_baseUrls GUARDED_BY(m_lock){m_owner.allocator};
    std::minstd_rand m_random GUARDED_BY(m_lock);
};

}  // namespace FileSystem
