#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "filesystem/IFileSystem.h"
#include "filesystem/package/FileLinkManager.h"
#include "filesystem/package/PackageManager.h"
#include "filesystem/package/VersionFile.h"
#include "filesystem/platform/Mutex.h"
#include "filesystem/platform/Socket.h"
#include "filesystem/support/List.h"
#include "filesystem/support/Map.h"
#include "filesystem/support/Owner.h"
#include "filesystem/support/String.h"
#include "filesystem/support/Thread.h"
#include "filesystem/update/CheckOutNames.h"
#include "filesystem/update/DownloadingFile.h"
#include "filesystem/update/IdleUpdateTask.h"
#include "filesystem/update/MergingFile.h"
#include "filesystem/update/Progress.h"
#include "filesystem/update/RemoteFile.h"
#include "filesystem/update/ResourceGroup.h"
#include "filesystem/update/ResultList.h"
#include "filesystem/update/UpdateGroup.h"
#include "filesystem/update/net/HttpDownloader.h"
#include "filesystem/update/net/UpdateServer.h"

namespace FileSystem {

// Keeps the packages up to date. Its update thread asks the update servers, fetches and loads the version file, and
// from then on starts and follows the downloads; its merge thread stores what they deliver.
//
// The server's file list and the resource groups are written only before the state is kRunning, and are read without
// a lock from then on; so are the update groups after Init. Until then other threads call nothing but GetState and
// GetVersionFileProgress.
//
// Locks, outermost first: an update group's, the idle-task lock, the manager's own, and then that of an update
// server, a download or a remote file.
class UpdateManager final : private IDownloadOwner, private IBaseUrlSource, private IRemoteFileOwner {
public:
    enum class State : uint32_t { kOff, kQuerying, kUpdatingVersionFile, kRunning, kFailed };

    // The three references outlive the manager.
    UpdateManager(Owner owner, IStateObserver& observer, PackageManager& packages, const FileLinkManager& links);
    ~UpdateManager() { Exit(); }

    // Once. With updating off it starts neither of the two threads, and the server lists nothing. Downloaded
    // check-out entries are stored only under `checkOutNames`, unless that is null.
    bool Init(const FILE_SYSTEM_PARAMETER& parameter, const char* const* checkOutNames = nullptr);
    // Ends every thread and download, and releases the remote files that the host has left open.
    void Exit();
    State GetState() const;

    // ---- Files. Each of these follows an alias to its target. ----

    FileId Resolve(FileId id) const { return m_links.Resolve(id); }
    // The product has it. With updating off, the packages are the product.
    bool IsFileExistByHash(FileId id) const;
    // Its current version is in the packages.
    bool IsFileReadyByHash(FileId id) const;
    // It exists and is not ready: there is something to fetch.
    bool IsFileOutdated(FileId id) const { return IsFileExistByHash(id) && !IsFileReadyByHash(id); }
    // It is outdated and has not been given up.
    bool IsFileWanted(FileId id) { return IsFileOutdated(id) && !IsFileUpdateFailed(id); }
    // It is being downloaded or merged.
    bool IsFileUpdating(FileId id) const;
    bool IsFileUpdateFailed(FileId id);
    // Nothing for a file that the server does not list.
    std::optional<UPDATE_PROGRESS> GetFileUpdateProgress(FileId id);

    // ---- Files and resource groups by their own ids ----

    // 0 where there is none.
    uint16_t GetLocalVersion(FileId id) const { return m_packages.GetFileVersion(id); }
    uint16_t GetServerVersion(FileId id) const;
    // Listed, and not as removed.
    bool HasServerFile(FileId id) const;
    // What the server lists of a file, and what the packages hold of it.
    struct ListedFile {
        uint16_t serverVersion;  // 0 for a file that is not listed, or listed as removed
        std::optional<PackageManager::IndexedFile> packaged;
    };
    ListedFile FindListedFile(FileId id) const;
    // A reader that fills while the file downloads; the update thread starts that download if need be.
    Handle<IReadFile> OpenReadFile(FileId id);

    bool IsResourceGroupByHash(FileId id) const { return FindResourceGroup(id) != nullptr; }
    bool IsResourceGroupReadyByHash(FileId id) const;
    bool IsGroupUpdateFailed(FileId id);
    std::optional<UPDATE_PROGRESS> GetResourceGroupProgress(FileId id) const;
    // Once the links are loaded: finds the groups that are ready from an earlier run.
    bool CheckResourceGroupsReady();

    // ---- The host's requests; IFileSystem describes them ----

    bool AddFileToUpdateGroup(const char* name, const char* updateGroup);
    bool AddGroupToUpdateGroup(const char* name, const char* updateGroup);
    bool ClearUpdateGroup(const char* updateGroup);
    bool ClearUpdateGroups();
    // A downloader that is not lent has no task, and those that are lent are left alone.
    bool CancelAllUpdates() { return ClearUpdateGroups(); }
    bool ResetFailedUpdates();
    ResultLists& FileResults() { return m_fileResults; }
    ResultLists& GroupResults() { return m_groupResults; }

    bool StartIdleUpdate();
    bool IsIdleUpdateComplete() const;
    bool IsIdleUpdating();

    bool SetIdleUpdateTasksEnabled(bool enabled);
    bool IsIdleUpdateTasksEnabled() const { return m_idleTasksEnabled; }
    bool IsIdleUpdateTaskListEmpty() const;
    bool AddIdleUpdateTask(const char* name);
    bool ClearIdleUpdateTasks();

    uint32_t GetUpdatingCount();
    float GetDownloadSpeed() const;
    UPDATE_PROGRESS GetUpdateProgress();
    UPDATE_PROGRESS GetVersionFileProgress() const;

    // ---- For the groups and the idle tasks, on the update thread ----

    // False when that id is downloading already, and without memory. Also false when the download could never bring
    // what it asks for, which fails the file at once.
    bool DownLoadFile(const DownloadRequest& request);
    // The full download of a listed file, or of an alias's target.
    bool DownloadFileByInfo(FileId id);
    // One step of the group. True when it has asked for a download.
    bool UpdateResourceGroup(FileId id);
    // True when the group's package has been given up; the group then counts as failed.
    bool FailGroupIfPackageFailed(FileId id);
    // Until the group's IsFailureStanding says otherwise.
    void FailGroup(FileId id);
    // Done and speed of a group package's download. For any thread.
    UPDATE_PROGRESS GetFileDownloadState(FileId id) const;
    // Moves whenever failures are forgotten that a walk may have passed as done: by the host's reset, or a group's
    // once it no longer stands. Such a walk then begins again. For any thread.
    uint32_t GetRescanCount() const;
    // Whether that count has moved since `seen`, which it brings up to date.
    bool HasRescannedSince(uint32_t& seen) const;

private:
    // What the version file says of a file.
    struct FILE_INFORMATION {
        uint32_t size;  // of its full download
        uint16_t version;
        bool removed;
        bool inGroup;
    };

    // An id that is being downloaded or merged. Only the update thread erases an entry or changes more than its merge
    // fields, so it reads the others without the lock.
    struct UPDATING_FILE {
        Owned<DownloadingFile> download;
        // Nothing for a record that came unasked, inside a group or as a removal. Nobody hears of its fate.
        std::optional<DownloadRequest> request;
        uint32_t retriesLeft = 0;

        bool mergePending = false;
        bool mergeOk = false;
        bool refused = false;    // a record was not let in, and would not be at another try
        uint64_t mergeTick = 0;  // when the merge was queued
    };

    // How a progress figure is shared between a download and its merge.
    struct ProgressWeights {
        float download;
        float merge;
    };

    using ServerFiles = Map<FILE_INFORMATION, "struct FileSystem::UpdateManager::FILE_INFORMATION">;
    using ResourceGroups = Map<Owned<ResourceGroup>, "class FileSystem::ResourceGroup *">;
    using UpdatingFiles = Map<UPDATING_FILE, "struct FileSystem::UpdateManager::UPDATING_FILE">;
    using IdSet = Map<bool, "bool">;

    // The query is tried this often; the version file once more.
    static constexpr uint32_t kStartUpRetries = 100;
    static constexpr uint32_t kRetryPauseMilliseconds = 1000;

    // ---- Life, threads and the query: UpdateManager.cpp ----
    bool CreateUpdateServers(const FILE_SYSTEM_PARAMETER& parameter);
    bool CreateDownloaders(uint32_t count);
    bool CreateUpdateGroups(const GROUP_PARAMETER* groups);
    void EndDownloads();
    void SetState(State state);
    bool IsExiting() const { return m_exiting; }
    bool PauseBeforeRetry() const;
    void UpdateThread();
    bool StartUp();
    bool QueryProductInformation();
    bool QueryAllServers();
    UpdateServer* WaitForAnswer();
    void StopAllServers();

    bool GetBaseUrlList(StringBase& list, bool usableOnly) override;
    bool HasUsableUrl() override;
    bool ReportResult(const char* url, float bytesPerSecond, bool ok, bool markUsable) override;

    // ---- The version file and what it lists: UpdateManagerVersionFile.cpp ----
    class VersionFileLoader;
    bool UpdateVersionFile();
    bool DownloadVersionFile(const DownloadRequest& request);
    // One that has just been downloaded is judged more strictly than one that the packages already held.
    bool LoadVersionFile(bool isDownloaded);
    void AddRemovalMarkers();
    bool AddRemovalMarker(FileId id, uint16_t version);
    // The record that is stored in place of a downloaded one, where the server lists its file as removed.
    std::optional<PACKAGE_FILE_INDEX> FindRemoval(const PACKAGE_FILE_INDEX& record) const;
    ResourceGroup* FindResourceGroup(FileId id) const;
    bool IsRecordNeeded(const PACKAGE_FILE_INDEX& record) const override;

    // ---- Downloads, merges and remote files: UpdateManagerTasks.cpp ----
    bool StartDownload(const DownloadRequest& request, AllocationTag tag);
    void ProcessUpdatingTasks();
    UpdatingFiles::Node* NextUpdatingFile(const UpdatingFiles::Node* node) const;
    void AdvanceDownload(UPDATING_FILE& entry);
    void DropDownload(UPDATING_FILE& entry);
    void RetryOrRetire(UpdatingFiles::Node& node);
    bool HasArrived(const DownloadRequest& request) const;
    // False where the download can never bring its version: nothing below a stored version, damaged or not, is stored.
    bool CanArrive(const DownloadRequest& request) const;
    bool MayRetry(const UPDATING_FILE& entry) const;
    void AddFailedFile(FileId id) REQUIRES(m_lock);
    bool HasFailedFiles();
    bool HasFailedGroups();
    bool HasStandingFailure(IdSet UpdateManager::*failures, bool (UpdateManager::*isFailed)(FileId));
    bool ForgetFailureIfCurrent(FileId id);
    bool MergeFile(const PACKAGE_FILE_INDEX& record, Bytes stored) override;
    std::optional<bool> MayStore(const PACKAGE_FILE_INDEX& record, Bytes stored) const;
    void RefuseRecord(FileId id);
    void MergeThread();
    void RemoveRemoteFile(RemoteFile& remote) override;

    uint32_t BlockSize() const override { return m_blockSize; }
    Owned<HttpDownloader> TakeDownloader() override;
    void ReturnDownloader(Owned<HttpDownloader> downloader) override;
    void CountReceivedBytes(uint32_t count) override { m_bytesSinceSpeedTick += count; }
    void WakeUpdateThread() override { m_updateSignal.Notify(); }

    // ---- Choosing what to download: UpdateManagerIdle.cpp ----
    UpdateGroup* FindUpdateGroup(const char* name) const;
    void ResetHighWaterMark();
    void ProcessIdle();
    bool HasFreeDownloader() const;
    bool UpdateRemoteFiles();
    std::optional<DownloadRequest> FindUnservedRemoteFile() const;
    void RequestRescan() REQUIRES(m_lock);
    void RestartScans() REQUIRES(m_lock);
    bool ContinueIdleUpdate();
    bool UpdateIdleResourceGroups();
    bool UpdateIdleFiles();
    bool IsLeftToGroup(const ServerFiles::Node& file) const;
    bool UpdateIdleTasks();

    // ---- Progress and speed: UpdateManagerProgress.cpp ----
    void UpdateSpeed();
    UPDATE_PROGRESS GetEntryProgress(FileId id, ProgressWeights weights) const;
    uint64_t RemainingOfProduct();
    uint64_t RemainingOfUpdateGroups() const;

    const Owner m_owner;
    IStateObserver& m_observer;
    PackageManager& m_packages;
    const FileLinkManager& m_links;
    // Taken here, on the thread that makes the file system, and not by each worker: Wine counts the starts without a
    // lock, and a count that reaches 0 too early closes every socket of the process.
    const Platform::SocketLibrary m_sockets;

    // Fixed by Init.
    String<64> m_product;
    bool m_updateEnabled = false;
    bool m_remoteFilesNoRange = false;
    uint32_t m_blockSize = 0;
    uint32_t m_retriesPerFile = 0;
    CheckOutNames m_checkOutNames;
    OwningList<UpdateServer> m_servers;
    OwningList<UpdateGroup> m_updateGroups;  // in the order in which they are served
    Map<UpdateGroup*, "class FileSystem::UpdateGroup *"> m_updateGroupsByName;

    // Fixed by the version file.
    ServerFiles m_serverFiles;
    ResourceGroups m_resourceGroups;

    // The update thread's own. A cursor stands on the first item that its scan has not seen to the end. Every file
    // between the file cursor and the walk has been asked for, or was left to its group.
    ResourceGroups::Node* m_groupCursor = nullptr;
    ServerFiles::Node* m_fileCursor = nullptr;
    ServerFiles::Node* m_fileWalk = nullptr;
    bool m_membersLeftToGroups = false;
    uint64_t m_speedTick = 0;

    mutable Mutex m_lock;
    State m_state GUARDED_BY(m_lock) = State::kOff;
    UpdateServer* m_answeringServer GUARDED_BY(m_lock) = nullptr;
    DownloadRequest m_versionFile GUARDED_BY(m_lock);
    OwningList<HttpDownloader> m_freeDownloaders GUARDED_BY(m_lock);
    UpdatingFiles m_updatingFiles GUARDED_BY(m_lock);
    OwningList<MergingFile> m_mergeQueue GUARDED_BY(m_lock);
    List<RemoteFile> m_remoteFiles GUARDED_BY(m_lock);  // the newest first; they belong to the host
    IdSet m_failedFiles GUARDED_BY(m_lock);             // group packages too
    IdSet m_failedGroups GUARDED_BY(m_lock);
    bool m_groupScanDone GUARDED_BY(m_lock) = false;
    bool m_fileScanDone GUARDED_BY(m_lock) = false;
    uint32_t m_rescanCount GUARDED_BY(m_lock) = 0;
    uint32_t m_scansBegunAt GUARDED_BY(m_lock) = 0;  // the rescan count when the idle scans last began
    HighWaterMark m_highWaterMark GUARDED_BY(m_lock);
    float m_speed GUARDED_BY(m_lock) = 0;

    mutable Mutex m_idleTaskLock;
    OwningList<IdleUpdateTask> m_idleTasks GUARDED_BY(m_idleTaskLock);

    ResultLists m_fileResults;
    ResultLists m_groupResults;
    std::atomic<bool> m_idleUpdateOn = false;
    std::atomic<bool> m_idleTasksEnabled = false;
    std::atomic<uint32_t> m_bytesSinceSpeedTick = 0;

    std::atomic<bool> m_exiting = false;
    Signal m_updateSignal;
    Signal m_mergeSignal;
    Thread m_updateThread;
    Thread m_mergeThread;
};

}  // namespace FileSystem
