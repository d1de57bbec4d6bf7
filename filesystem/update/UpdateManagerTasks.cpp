// The way of one id from the start of its download, through the merge queue, to success or the failed set.
#include <algorithm>

#include "filesystem/package/StoredForm.h"
#include "filesystem/platform/Clock.h"
#include "filesystem/update/UpdateManager.h"

namespace FileSystem {

// ---- Starting ----

bool UpdateManager::DownloadFileByInfo(FileId id) {
    const FileId target = Resolve(id);
    const FILE_INFORMATION* file = m_serverFiles.Find(target);
    return file && DownLoadFile(DownloadRequest::WholeFile(target, file->version, file->size));
}

bool UpdateManager::DownLoadFile(const DownloadRequest& request) {
    if (!CanArrive(request)) {
        m_owner.log.Log(kLogError,
                        "Update file %016llx.pak failed: the server's version %u cannot replace the stored "
                        "version %u.",
                        request.id, request.toVersion, m_packages.GetHighestVersion(request.id));
        MutexLock lock(m_lock);
        AddFailedFile(request.id);
        return false;
    }
    if (!StartDownload(request, "FileSystem::UpdateManager::DownLoadFile")) return false;
    WakeUpdateThread();  // a pass starts one thing only, so the next should follow at once
    return true;
}

bool UpdateManager::StartDownload(const DownloadRequest& request, AllocationTag tag) {
    IDownloadOwner& owner = *this;
    Owned<DownloadingFile> prepared = New<DownloadingFile>(m_owner.allocator, tag, m_owner.allocator, owner, request);
    if (!prepared || !prepared->DownloadFile()) return false;

    DownloadingFile& download = *prepared;
    {
        MutexLock lock(m_lock);
        UPDATING_FILE* entry = m_updatingFiles.Find(request.id);
        if (!entry) entry = m_updatingFiles.Set(request.id, {});
        if (!entry || entry->download) return false;

        if (!entry->request) entry->retriesLeft = m_retriesPerFile;
        entry->request = request;
        entry->download = std::move(prepared);
        for (RemoteFile& remote : m_remoteFiles) download.AddRemoteFile(remote);
    }
    download.StartBlocks();
    return true;
}

Owned<HttpDownloader> UpdateManager::TakeDownloader() {
    MutexLock lock(m_lock);
    return m_freeDownloaders.PopFront();
}

void UpdateManager::ReturnDownloader(Owned<HttpDownloader> downloader) {
    MutexLock lock(m_lock);
    m_freeDownloaders.PushFront(std::move(downloader));  // the next task finds its connection still open
}

// ---- Following ----

void UpdateManager::ProcessUpdatingTasks() {
    for (auto* next = NextUpdatingFile(nullptr); next;) {
        UpdatingFiles::Node& node = *std::exchange(next, NextUpdatingFile(next));
        if (node.value.download) AdvanceDownload(node.value);
        if (!node.value.download) RetryOrRetire(node);
    }
}

// The first entry for null.
UpdateManager::UpdatingFiles::Node* UpdateManager::NextUpdatingFile(const UpdatingFiles::Node* node) const {
    MutexLock lock(m_lock);
    return node ? UpdatingFiles::Next(node) : m_updatingFiles.First();
}

void UpdateManager::AdvanceDownload(UPDATING_FILE& entry) {
    entry.download->StartBlocks();
    const DownloadingFile::Status status = entry.download->GetStatus();
    if (status == DownloadingFile::Status::kFailed && MayRetry(entry)) {
        --entry.retriesLeft;
        entry.download->DownloadFile();
    } else if (status != DownloadingFile::Status::kRunning) {
        DropDownload(entry);
    }
}

void UpdateManager::DropDownload(UPDATING_FILE& entry) {
    if (!entry.download) return;
    Owned<DownloadingFile> download;  // its end waits for its blocks, which take the lock
    MutexLock lock(m_lock);
    download = std::move(entry.download);
    for (RemoteFile& remote : m_remoteFiles) {
        // A reader that this download has not loaded will not be loaded by another, and must not ask for one.
        if (remote.Request().id == download->Request().id) remote.Fail();
        download->RemoveRemoteFile(remote);
    }
}

// For an entry without a download. Whatever the download and the merge have reported, all that counts is whether the
// version that was asked for is now in the packages.
void UpdateManager::RetryOrRetire(UpdatingFiles::Node& node) {
    UPDATING_FILE& entry = node.value;
    if (MutexLock lock(m_lock); entry.mergePending) return;

    const bool failed = entry.request && !HasArrived(*entry.request);
    if (failed && MayRetry(entry)) {
        --entry.retriesLeft;
        DownloadRequest plain = *entry.request;
        plain.noRange = true;
        StartDownload(plain, "FileSystem::UpdateManager::ProcessUpdatingTasks");
        return;
    }
    if (failed) m_owner.log.Log(kLogError, "Update file %016llx.pak failed.", node.key);

    MutexLock lock(m_lock);
    if (entry.mergePending) return;  // a group's download has brought the file meanwhile
    if (failed) AddFailedFile(node.key);
    m_updatingFiles.Erase(&node);
}

void UpdateManager::AddFailedFile(FileId id) {
    m_failedFiles.Set(id, true);
    for (RemoteFile& remote : m_remoteFiles) {
        if (remote.Request().id == id) remote.Fail();
    }
}

bool UpdateManager::HasArrived(const DownloadRequest& request) const {
    // Another process may have taken a group beyond its full package, towards the version that is wanted.
    const uint16_t local = GetLocalVersion(request.id);
    return local != 0 &&
           (local == request.toVersion || (local > request.toVersion && local <= GetServerVersion(request.id)));
}

// Nothing is ever downgraded, and no version above 65,535 can be stored.
bool UpdateManager::CanArrive(const DownloadRequest& request) const {
    return request.toVersion <= UINT16_MAX && m_packages.GetHighestVersion(request.id) <=
                                                  std::max<uint32_t>(request.toVersion, GetServerVersion(request.id));
}

bool UpdateManager::MayRetry(const UPDATING_FILE& entry) const {
    if (entry.retriesLeft == 0 || !CanArrive(*entry.request)) return false;
    MutexLock lock(m_lock);
    return !entry.refused;
}

bool UpdateManager::IsFileUpdating(FileId id) const {
    MutexLock lock(m_lock);
    return m_updatingFiles.Find(Resolve(id)) != nullptr;
}

// ---- Failures ----

bool UpdateManager::IsFileUpdateFailed(FileId id) {
    const FileId target = Resolve(id);
    if (MutexLock lock(m_lock); !m_failedFiles.Find(target)) return false;
    return !ForgetFailureIfCurrent(target);
}

bool UpdateManager::HasFailedFiles() {
    return HasStandingFailure(&UpdateManager::m_failedFiles, &UpdateManager::IsFileUpdateFailed);
}

bool UpdateManager::HasFailedGroups() {
    return HasStandingFailure(&UpdateManager::m_failedGroups, &UpdateManager::IsGroupUpdateFailed);
}

// The test of a failure forgets it when it no longer stands.
bool UpdateManager::HasStandingFailure(IdSet UpdateManager::*failures, bool (UpdateManager::*isFailed)(FileId)) {
    FileId id;
    do {
        MutexLock lock(m_lock);
        if ((this->*failures).IsEmpty()) return false;
        id = (this->*failures).First()->key;
    } while (!(this->*isFailed)(id));
    return true;
}

// A file can become current in many ways, another process among them, so the sets are tidied as they are read.
bool UpdateManager::ForgetFailureIfCurrent(FileId id) {
    const uint16_t local = GetLocalVersion(id);
    if (local == 0 || local != GetServerVersion(id)) return false;
    MutexLock lock(m_lock);
    m_failedFiles.Erase(m_failedFiles.FindNode(id));
    return true;
}

bool UpdateManager::FailGroupIfPackageFailed(FileId id) {
    if (!IsFileUpdateFailed(id)) return false;
    MutexLock lock(m_lock);
    if (m_failedFiles.Find(Resolve(id))) m_failedGroups.Set(id, true);  // unless the host has just reset the failures
    return true;
}

void UpdateManager::FailGroup(FileId id) {
    MutexLock lock(m_lock);
    m_failedGroups.Set(id, true);
}

bool UpdateManager::IsGroupUpdateFailed(FileId id) {
    if (MutexLock lock(m_lock); !m_failedGroups.Find(id)) return false;
    const ResourceGroup* group = FindResourceGroup(id);
    if (group && group->IsFailureStanding()) return true;

    MutexLock lock(m_lock);
    if (IdSet::Node* failed = m_failedGroups.FindNode(id)) {
        m_failedGroups.Erase(failed);
        RequestRescan();  // the scan has passed the group, whose members are still to be seen to
    }
    return false;
}

// ---- Merging ----

bool UpdateManager::MergeFile(const PACKAGE_FILE_INDEX& record, Bytes stored) {
    if (const std::optional<PACKAGE_FILE_INDEX> removal = FindRemoval(record)) return MergeFile(*removal, {});
    const std::optional<bool> mayStore = MayStore(record, stored);
    if (!mayStore) return false;
    if (!*mayStore) {
        RefuseRecord(record.id);
        return false;
    }

    Owned<MergingFile> merge = New<MergingFile>(m_owner.allocator, "FileSystem::UpdateManager::MergeFile");
    if (!merge || !merge->MergeFile(m_owner.allocator, record, stored)) return false;

    MutexLock lock(m_lock);
    UPDATING_FILE* entry = m_updatingFiles.Find(record.id);
    if (!entry) entry = m_updatingFiles.Set(record.id, {});
    if (!entry) return false;
    if (entry->mergePending) return true;  // should this record be the newer one, it is fetched again

    entry->mergePending = true;
    entry->mergeOk = false;
    entry->mergeTick = Clock::Now();
    m_mergeQueue.PushBack(std::move(merge));
    m_mergeSignal.Notify();
    return true;
}

// A check-out entry is written to disk once it is stored, and again at every start, where the host may run it. So it
// must be one that the host has asked for, under the name that it asked by. Nothing when memory is short.
std::optional<bool> UpdateManager::MayStore(const PACKAGE_FILE_INDEX& record, Bytes stored) const {
    if (m_checkOutNames.AllowsAll() || !record.IsCheckOut() || record.IsRemoved()) return true;
    Unpacker unpacker(m_owner, StoredForm::Of(record), stored, "FileSystem::UpdateManager::MergeFile");
    const Unpacker::Result opened = unpacker.Open();
    if (opened == Unpacker::Result::kOutOfMemory) return std::nullopt;
    const std::optional<CHECK_OUT_HEADER> header = opened == Unpacker::Result::kOk ? unpacker.Header() : std::nullopt;
    return header && m_checkOutNames.Allows(record.id, header->path, m_links);
}

void UpdateManager::RefuseRecord(FileId id) {
    m_owner.log.Log(kLogError, "The check out path of file %016llx.pak is not one that the host has asked for.", id);
    MutexLock lock(m_lock);
    if (UPDATING_FILE* entry = m_updatingFiles.Find(id)) entry->refused = true;
}

void UpdateManager::MergeThread() {
    constexpr uint32_t kLongestWait = 1000;  // both a new merge and the exit wake the thread
    const auto takeNext = [this] {
        MutexLock lock(m_lock);
        return m_mergeQueue.PopFront();
    };

    while (!IsExiting()) {
        const Owned<MergingFile> merge = takeNext();
        if (!merge) {
            m_mergeSignal.Wait(kLongestWait);
            continue;
        }
        const FileId id = merge->Record().id;
        const PackageFile::WriteResult result = m_packages.AddPackagedFile(merge->Record(), merge->StoredBytes());
        const bool stored = result == PackageFile::WriteResult::kStored;
        if (!stored) m_owner.log.Log(kLogError, "add packaged file %016llx.pak failed.", id);

        MutexLock lock(m_lock);
        UPDATING_FILE& entry = *m_updatingFiles.Find(id);  // an entry outlives its merge
        entry.mergePending = false;
        entry.mergeOk = stored;
        // Where no package can take the record, another download of it would have nowhere to go either.
        if (result == PackageFile::WriteResult::kRefused) entry.refused = true;
        WakeUpdateThread();
    }
}

// ---- Remote files ----

Handle<IReadFile> UpdateManager::OpenReadFile(FileId id) {
    const FILE_INFORMATION* file = m_serverFiles.Find(id);
    if (!file || file->removed) return nullptr;
    IRemoteFileOwner& manager = *this;
    Owned<RemoteFile> remote =
        New<RemoteFile>(m_owner.allocator, "FileSystem::UpdateManager::OpenReadFile", m_owner, manager, m_packages,
                        DownloadRequest::WholeFile(id, file->version, file->size, m_remoteFilesNoRange));
    if (!remote) return nullptr;

    MutexLock lock(m_lock);
    m_remoteFiles.PushFront(*remote);
    if (const UPDATING_FILE* entry = m_updatingFiles.Find(id); entry && entry->download) {
        entry->download->AddRemoteFile(*remote);
    }
    return Handle<IReadFile>(remote.release());
}

void UpdateManager::RemoveRemoteFile(RemoteFile& remote) {
    MutexLock lock(m_lock);
    if (const UPDATING_FILE* entry = m_updatingFiles.Find(remote.Request().id); entry && entry->download) {
        entry->download->RemoveRemoteFile(remote);
    }
    m_remoteFiles.Remove(remote);
}

}  // namespace FileSystem
