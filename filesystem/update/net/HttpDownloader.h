// The HTTP client: one worker thread and one kept-alive connection, which serve one task at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "filesystem/platform/Mutex.h"
#include "filesystem/support/List.h"
#include "filesystem/support/Owner.h"
#include "filesystem/support/String.h"
#include "filesystem/support/Thread.h"
#include "filesystem/update/net/IDownloadEventHandler.h"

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

    // Fetches `count` bytes of `remoteName` from byte `first` on, after cancelling a task that still runs. A
    // `noRange` task first asks for the whole file. The name is copied; the handler lives until its OnFinish has
    // returned, which CancelTask makes sure of. False, and no OnFinish, without a worker, a base URL or memory.
    bool StartTask(IDownloadEventHandler& handler, const char* remoteName, uint32_t first, uint32_t count,
                   bool noRange);
    // Makes the task end soon. Takes no lock, so any thread may call it, and so may a handler.
    void RequestCancel();
    // Returns once no task runs.
    void CancelTask();

    // The name hash of the base URL in use. For a handler, or while no task runs.
    FileId CurrentBaseUrlId() const;
    // While no task runs: the next task starts at the entry that follows this base URL in its list.
    void MovePast(FileId baseUrlId);
};

}  // namespace FileSystem
