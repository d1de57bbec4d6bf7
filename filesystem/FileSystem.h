#pragma once

#include <optional>

#include "filesystem/IFileSystem.h"
#include "filesystem/package/FileLinkManager.h"
#include "filesystem/package/PackageManager.h"
#include "filesystem/platform/Mutex.h"
#include "filesystem/support/LogManager.h"
#include "filesystem/support/Memory.h"
#include "filesystem/support/Owner.h"
#include "filesystem/update/UpdateManager.h"

namespace FileSystem {

// Owns the four managers, combines their states into one, and passes the host's calls on to them.
// Its lock comes before every lock of a manager.
class FileSystem final : public IFileSystem, private IStateObserver {
public:
    explicit FileSystem(IMemoryAllocator& allocator) : m_allocator(allocator) {}
    ~FileSystem() override { Exit(); }

    // Once. After a failure the object can only be destroyed.
    bool Init(const FILE_SYSTEM_PARAMETER& parameter, const char* const* checkOutNames);

    FileId HashFileName(const char* name) override;
    bool NormalizeFileName(char* name) override;
    IReadFile* OpenReadFile(const char* name, int mode, bool allowRemote, bool async) override;
    IWriteFile* OpenWriteFile(const char* path, bool append) override;
    bool IsFileExist(const char* name) override;
    bool IsFileReady(const char* name) override;
    bool AddFileToUpdateGroup(const char* name, const char* updateGroup) override;
    bool IsFileUpdateFailed(const char* name) override;
    bool IsResourceGroup(const char* name) override;
    bool IsResourceGroupReady(const char* name) override;
    bool AddGroupToUpdateGroup(const char* name, const char* updateGroup) override;
    bool IsGroupUpdateFailed(const char* name) override;
    bool IsIdleUpdateComplete() override;
    bool StartIdleUpdate() override;
    bool IsIdleUpdating() override;
    uint32_t GetUpdatingCount() override;
    float GetDownloadSpeed() override;
    bool GetFileUpdateProgress(const char* name, UPDATE_PROGRESS* progress) override;
    bool GetResourceGroupProgress(const char* name, UPDATE_PROGRESS* progress) override;
    bool GetUpdateProgress(UPDATE_PROGRESS* progress) override;
    bool GetVersionFileProgress(UPDATE_PROGRESS* progress) override;
    float GetVerifyProgress() override;
    float GetCheckOutProgress() override;
    float GetPhase3Progress() override;
    bool CancelAllUpdates() override;
    bool ClearUpdateGroups() override;
    bool ClearUpdateGroup(const char* updateGroup) override;
    uint32_t GetState() override;
    bool SetIdleUpdateTasksEnabled(bool enabled) override;
    bool IsIdleUpdateTasksEnabled() override;
    bool IsIdleUpdateTaskListEmpty() override;
    bool ClearIdleUpdateTasks() override;
    bool AddIdleUpdateTask(const char* name) override;
    bool GetFileVersions(const char* name, uint32_t* local, uint32_t* server) override;
    bool GetFileVersionsNoLink(const char* name, uint32_t* local, uint32_t* server) override;
    bool PopFinishedFiles(char* buffer, uint32_t size) override;
    bool PopFailedFiles(char* buffer, uint32_t size) override;
    bool PopFinishedGroups(char* buffer, uint32_t size) override;
    bool PopFailedGroups(char* buffer, uint32_t size) override;
    bool EncodeBuffer(const char* name, void* buffer, uint32_t size) override;
    bool DecodeBuffer(const char* name, void* buffer, uint32_t size) override;
    bool GetFileAttributesAndTime(const char* name, uint32_t* attributes, uint64_t* time) override;
    bool ExtractFile(const char* name, const char* destination) override;
    bool ResetFailedUpdates() override;
    void Release() override { DeleteWithAllocator(this, m_allocator); }

private:
    // ---- Life and state: FileSystem.cpp ----
    bool CreateManagers();
    bool InitManagers(const FILE_SYSTEM_PARAMETER& parameter, const char* const* checkOutNames);
    bool WaitForReady();
    void Exit();
    void Note(const char* text) { m_log->Log(kLogInformation, "%s", text); }
    void UpdateState() override;
    State CombineStates() const;
    bool PrepareForReady();
    bool IsReady() { return GetState() == kStateReady; }

    // ---- Operations: FileSystemOperations.cpp ----
    FileId LinkedId(const char* name) { return m_links->Resolve(HashFileName(name)); }
    Handle<IReadFile> OpenByMode(const char* name, FileId id,
                                 const std::optional<PackageManager::IndexedFile>& packaged, int mode, bool async);
    Handle<IReadFile> OpenExternFile(const char* name, bool async);
    bool GetVersions(FileId id, uint32_t* local, uint32_t* server) const;

    IMemoryAllocator& m_allocator;
    IExternFileOpener* m_externFileOpener = nullptr;
    bool m_updateEnabled = false;

    Mutex m_lock;
    State m_state GUARDED_BY(m_lock) = kStateCreated;
    Signal m_stateChanged;  // ends the wait for ready as soon as the state moves
    bool m_exiting GUARDED_BY(m_lock) = false;

    // Each needs those before it.
    Owned<LogManager> m_log;
    Owned<FileLinkManager> m_links;
    Owned<PackageManager> m_packages;
    Owned<UpdateManager> m_updates;
};

}  // namespace FileSystem
