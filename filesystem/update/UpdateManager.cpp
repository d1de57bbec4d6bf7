/*
 * Sets up the update machinery, runs the update thread and takes both down again. Init makes the
 * servers, downloaders and groups before it starts a thread, so the threads find those lists
 * complete. The update thread asks the servers for the product's version, waits for the packages,
 * brings in the version file, and then loops over downloads, idle work and speed. The server that
 * answered is remembered, and the downloaders' questions about base URLs are passed on to it. Exit
 * sets a flag that the waiting loops test, and then joins the threads.
 */
#include "filesystem/update/UpdateManager.h"

#include <algorithm>

#include "filesystem/platform/Clock.h"
#include "filesystem/support/FileName.h"

namespace FileSystem {
namespace {

constexpr const char* kInitTag = "FileSystem::UpdateManager::Init";
// In bytes, 65536. Init raises a smaller configured block size to this, 0 included.
constexpr uint32_t kLeastBlockSize = 64 << 10;

}  // namespace

// ---- Beginning and end ----

UpdateManager::UpdateManager(Owner owner, IStateObserver& observer, PackageManager& packages,
                             const FileLinkManager& links)
    : m_owner(owner),
      m_observer(observer),
      m_packages(packages),
      m_links(links),
      m_product(owner.allocator),
      m_checkOutNames(owner.allocator),
      m_servers(owner.allocator),
      m_updateGroups(owner.allocator),
      m_updateGroupsByName(owner.allocator),
      m_serverFiles(owner.allocator),
      m_resourceGroups(owner.allocator),
      m_freeDownloaders(owner.allocator),
      m_updatingFiles(owner.allocator),
      m_mergeQueue(owner.allocator),
      m_failedFiles(owner.allocator),
      m_failedGroups(owner.allocator),
      m_idleTasks(owner.allocator),
      m_fileResults(owner.allocator),
      m_groupResults(owner.allocator) {}

bool UpdateManager::Init(const FILE_SYSTEM_PARAMETER& parameter, const char* const* checkOutNames) {
    m_updateEnabled = parameter.updateEnabled;
    m_remoteFilesNoRange = parameter.remoteFilesNoRange;
    m_blockSize = std::max(parameter.downloadBlockSize, kLeastBlockSize);
    m_retriesPerFile = parameter.downloadRetries;
    m_idleTasksEnabled = parameter.idleUpdateTasksEnabled;
    m_fileResults.finished.Init(parameter.keepFinishedFiles);
    m_fileResults.failed.Init(parameter.keepFailedFiles);
    m_groupResults.finished.Init(parameter.keepFinishedGroups);
    m_groupResults.failed.Init(parameter.keepFailedGroups);

    if ((parameter.productName && !m_product.Assign(parameter.productName)) || !m_checkOutNames.Assign(checkOutNames)) {
        return false;
    }
    // A configured count of 0 still makes one downloader.
    if (!CreateUpdateServers(parameter) || !CreateDownloaders(std::max(parameter.downloaderCount, 1u)) ||
        !CreateUpdateGroups(parameter.updateGroups)) {
        return false;
    }

    // Set before the threads start; afterwards it could overwrite a state that the update thread
    // has already reached.
    SetState(m_updateEnabled ? State::kQuerying : State::kOff);
    return !m_updateEnabled || (m_mergeThread.Start<&UpdateManager::MergeThread>(*this) &&
                                m_updateThread.Start<&UpdateManager::UpdateThread>(*this));
}

bool UpdateManager::CreateUpdateServers(const FILE_SYSTEM_PARAMETER& parameter) {
    for (const SERVER_ADDRESS* address = parameter.updateServers; address; address = address->next) {
        Owned<UpdateServer> server = New<UpdateServer>(m_owner.allocator, kInitTag, m_owner, &m_updateSignal);
        if (!server || !server->Configure(address->host, address->port, parameter.productName)) return false;
        m_servers.PushFront(std::move(server));
    }
    return true;
}

bool UpdateManager::CreateDownloaders(uint32_t count) {
    // The base is private, so the conversion has to be made here, inside the class, and not within
    // New.
    IBaseUrlSource& baseUrls = *this;
    for (uint32_t made = 0; made < count; ++made) {
        Owned<HttpDownloader> downloader = New<HttpDownloader>(m_owner.allocator, kInitTag, m_owner, baseUrls);
        if (!downloader || !downloader->Start()) return false;
        ReturnDownloader(std::move(downloader));
    }
    return true;
}

bool UpdateManager::CreateUpdateGroups(const GROUP_PARAMETER* groups) {
    for (const GROUP_PARAMETER* given = groups; given; given = given->next) {
        // A missing name, or one that an earlier entry has taken, makes Init fail.
        if (!given->name || FindUpdateGroup(given->name)) return false;
        Owned<UpdateGroup> group =
            New<UpdateGroup>(m_owner.allocator, kInitTag, m_owner.allocator, *this, given->taskOrder);
        if (!group || !m_updateGroupsByName.Set(HashFileName(given->name), group.get())) return false;
        m_updateGroups.PushBack(std::move(group));
    }
    return true;
}

void UpdateManager::Exit() {
    // The flag is set before the signals, so that a thread they wake finds it set.
    m_exiting = true;
    m_updateSignal.Notify();
    m_mergeSignal.Notify();
    // Joined before EndDownloads, which handles entries that only the update thread may otherwise
    // erase or change without the lock.
    m_updateThread.Wait();
    EndDownloads();
    m_mergeThread.Wait();
    StopAllServers();

    // What is left holds memory only, and goes with the manager.
    const auto newestRemoteFile = [this] {
        // The lock is held only for the look at the list and is free again when Release runs. The
        // first entry is read afresh each time, so the loop relies on Release to take the file off
        // the list.
        MutexLock lock(m_lock);
        return m_remoteFiles.First();
    };
    while (RemoteFile* remote = newestRemoteFile()) remote->Release();
}

// The calling thread has taken the update thread's place.
void UpdateManager::EndDownloads() {
    // Every download is asked to cancel before the first is dropped, so that they can wind down
    // side by side.
    for (auto* node = NextUpdatingFile(nullptr); node; node = NextUpdatingFile(node)) {
        if (node->value.download) node->value.download->RequestCancel();
    }
    for (auto* node = NextUpdatingFile(nullptr); node; node = NextUpdatingFile(node)) DropDownload(node->value);
    OwningList<HttpDownloader> ending(m_owner.allocator);
    // Takes free downloaders until none is left. Each has been asked to stop before the list
    // destroys the first of them on return.
    while (Owned<HttpDownloader> downloader = TakeDownloader()) {
        downloader->RequestStop();
        ending.PushBack(std::move(downloader));
    }
}

UpdateManager::State UpdateManager::GetState() const {
    MutexLock lock(m_lock);
    return m_state;
}

void UpdateManager::SetState(State state) {
    {
        MutexLock lock(m_lock);
        m_state = state;
    }
    // Called after the lock is released, so an observer may call GetState from here.
    m_observer.UpdateState();
}

// ---- The update thread ----

void UpdateManager::UpdateThread() {
    m_speedTick = Clock::Now();
    const bool started = StartUp();
    // On exit the state stays as it was, and a start-up cut short is not shown as kFailed.
    if (IsExiting()) return;
    SetState(started ? State::kRunning : State::kFailed);

    // After a failed start the loop is not entered and the thread ends.
    while (started && !IsExiting()) {
        ProcessUpdatingTasks();
        ProcessIdle();
        UpdateSpeed();
        m_updateSignal.Wait(Clock::kPollMilliseconds);
    }
}

bool UpdateManager::StartUp() {
    if (IsExiting() || !QueryProductInformation()) return false;
    SetState(State::kUpdatingVersionFile);
    // The version file is handled only once the packages are ready. The timed wait lets the loop
    // look again even if nobody signals.
    while (m_packages.GetState() != PackageManager::State::kReady) {
        if (IsExiting()) return false;
        m_updateSignal.Wait(Clock::kPollMilliseconds);
    }
    return UpdateVersionFile();
}

bool UpdateManager::PauseBeforeRetry() const {
    return Clock::Pause(kRetryPauseMilliseconds, [this] { return IsExiting(); });
}

// ---- Asking the update servers ----

bool UpdateManager::QueryProductInformation() {
    m_owner.log.Log(kLogInformation, "Begin Query product information.");
    // Each failed attempt is followed by a pause of 1000 ms, the last one too, so 100 failures
    // take at least 100 seconds unless the manager is exiting.
    for (uint32_t attempt = 1; attempt <= kStartUpRetries; ++attempt) {
        if (QueryAllServers()) return true;
        if (IsExiting()) return false;
        m_owner.log.Log(kLogInformation, "Query product information failed, wait for one second to retry(%d/100)",
                        static_cast<int>(attempt));
        if (!PauseBeforeRetry()) return false;
    }
    m_owner.log.Log(kLogInformation, "No more retry, Query product information failed.");
    return false;
}

bool UpdateManager::QueryAllServers() {
    // In the host's order, which names its likeliest servers first; the list is in the reverse order.
    for (UpdateServer* server = m_servers.Last(); server; server = m_servers.Previous(*server)) server->Start();
    UpdateServer* server = WaitForAnswer();
    if (!server) {
        if (!IsExiting()) m_owner.log.Log(kLogError, "Query product information failed \"%s\".", m_product.Text());
        return false;
    }

    const UpdateServer::Result answer = server->GetResult();
    {
        // Both are written under the lock because the downloaders' threads read the answering
        // server through the URL functions below. It stays in use for its URLs after its query has
        // been stopped.
        MutexLock lock(m_lock);
        m_answeringServer = server;
        m_versionFile = DownloadRequest::WholeFile(kVersionFileId, answer.version, answer.size);
    }
    m_owner.log.Log(kLogInformation, "Query product information success \"%s\" at server %s:%u.", m_product.Text(),
                    server->Host(), server->Port());
    StopAllServers();
    m_owner.log.Log(kLogInformation, "Query product information success, the current version is %u.", answer.version);
    return true;
}

// Null once every query has failed.
UpdateServer* UpdateManager::WaitForAnswer() {
    while (!IsExiting()) {
        bool anyRunning = false;
        for (UpdateServer& server : m_servers) {
            const UpdateServer::Status status = server.GetResult().status;
            // One success is enough; the queries still running are left for QueryAllServers to
            // stop.
            if (status == UpdateServer::Status::kSucceeded) return &server;
            if (status == UpdateServer::Status::kUnfinished) anyRunning = true;
        }
        // With no servers configured this ends the first round, and the query counts as failed.
        if (!anyRunning) break;
        m_updateSignal.Wait(Clock::kPollMilliseconds);
    }
    return nullptr;
}

void UpdateManager::StopAllServers() {
    // Each server is asked to stop before the first Stop, so that their queries can end together
    // and not one after another.
    for (UpdateServer& server : m_servers) server.RequestStop();
    for (UpdateServer& server : m_servers) server.Stop();
}

// False until a server has answered. The manager's lock is held across the call into the server,
// which fits the lock order.
bool UpdateManager::GetBaseUrlList(StringBase& list, bool usableOnly) {
    MutexLock lock(m_lock);
    return m_answeringServer && m_answeringServer->GetBaseUrlList(list, usableOnly);
}

bool UpdateManager::HasUsableUrl() {
    MutexLock lock(m_lock);
    return m_answeringServer && m_answeringServer->HasUsableUrl();
}

// A result reported before any server has answered is dropped, and the caller gets false.
bool UpdateManager::ReportResult(const char* url, float bytesPerSecond, bool ok, bool markUsable) {
    MutexLock lock(m_lock);
    return m_answeringServer && m_answeringServer->ReportResult(url, bytesPerSecond, ok, markUsable);
}

}  // namespace FileSystem
