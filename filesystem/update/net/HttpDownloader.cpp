// The worker thread, and how a task gets to it and back.
#include "filesystem/update/net/HttpDownloader.h"

#include "filesystem/platform/Clock.h"

namespace FileSystem {
namespace {

constexpr uint32_t kIdleLookMilliseconds = 10;
constexpr uint32_t kKeepAliveMilliseconds = 10'000;

}  // namespace

HttpDownloader::HttpDownloader(Owner owner, IBaseUrlSource& baseUrls) : m_owner(owner), m_baseUrlSource(baseUrls) {}

HttpDownloader::~HttpDownloader() {
    Stop();
}

bool HttpDownloader::Start() {
    Stop();
    MutexLock lock(m_lock);
    m_stopped = !m_thread.Start<&HttpDownloader::ThreadProc>(*this);
    return !m_stopped;
}

void HttpDownloader::Stop() {
    RequestStop();
    m_thread.Wait();
}

void HttpDownloader::RequestStop() {
    {
        MutexLock lock(m_lock);
        m_stopped = true;
        RequestCancel();
    }
    m_workArrived.Notify();
}

bool HttpDownloader::StartTask(IDownloadEventHandler& handler, const char* remoteName, uint32_t first, uint32_t count,
                               bool noRange) {
    if (!remoteName) return false;
    CancelTask();
    if (!m_baseUrlSource.GetBaseUrlList(m_baseUrlList, !noRange) || !HasBaseUrl() || !m_remoteName.Assign(remoteName)) {
        return false;
    }
    m_task = {.handler = &handler, .first = first, .count = count, .noRange = noRange};
    m_cookieLines.Clear();
    {
        MutexLock lock(m_lock);
        if (m_stopped) return false;
        m_cancelled = false;
        m_busy = true;
    }
    m_workArrived.Notify();
    return true;
}

void HttpDownloader::RequestCancel() {
    m_cancelled = true;
    m_cancelRequested.Notify();
}

void HttpDownloader::CancelTask() {
    // Asked anew on every look: a task that another thread starts meanwhile must not keep this one waiting.
    for (RequestCancel(); CurrentWork() == Work::kTask; RequestCancel()) m_taskEnded.Wait(Clock::kPollMilliseconds);
}

HttpDownloader::Work HttpDownloader::CurrentWork() {
    MutexLock lock(m_lock);
    if (m_busy) return Work::kTask;
    return m_stopped ? Work::kEnd : Work::kNone;
}

void HttpDownloader::ThreadProc() {
    Clock::Deadline keptUntil(kKeepAliveMilliseconds);
    for (Work work; (work = CurrentWork()) != Work::kEnd;) {
        if (work == Work::kTask) {
            const bool ok = RunTask();
            keptUntil = Clock::Deadline(kKeepAliveMilliseconds);
            FinishTask(ok);
        } else {
            if (keptUntil.HasPassed()) m_connection.Close();
            m_workArrived.Wait(kIdleLookMilliseconds);
        }
    }
    m_connection.Close();
}

void HttpDownloader::FinishTask(bool ok) {
    MutexLock lock(m_lock);
    m_busy = false;
    m_task.handler->OnFinish(ok);
    m_taskEnded.Notify();
}

}  // namespace FileSystem
