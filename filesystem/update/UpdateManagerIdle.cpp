// What the host has asked for, and the choice of what a free downloader does next.
#include <utility>

#include "filesystem/support/FileName.h"
#include "filesystem/update/UpdateManager.h"

namespace FileSystem {

// Starts one thing at most, from the most urgent source that has any.
void UpdateManager::ProcessIdle() {
    if (!HasFreeDownloader() || UpdateRemoteFiles()) return;
    for (UpdateGroup& group : m_updateGroups) {
        if (group.Update()) return;
    }
    if (m_idleUpdateOn && ContinueIdleUpdate()) return;
    if (m_idleTasksEnabled) UpdateIdleTasks();
}

bool UpdateManager::HasFreeDownloader() const {
    MutexLock lock(m_lock);
    return !m_freeDownloaders.IsEmpty();
}

bool UpdateManager::UpdateResourceGroup(FileId id) {
    ResourceGroup* group = FindResourceGroup(id);
    return group && group->Update();
}

// ---- Files that are being read ----

bool UpdateManager::UpdateRemoteFiles() {
    const std::optional<DownloadRequest> request = FindUnservedRemoteFile();
    if (request) DownLoadFile(*request);
    return request.has_value();
}

std::optional<DownloadRequest> UpdateManager::FindUnservedRemoteFile() const {
    MutexLock lock(m_lock);
    for (const RemoteFile& remote : m_remoteFiles) {
        if (!m_updatingFiles.Find(remote.Request().id) && !remote.HasConcluded()) return remote.Request();
    }
    return std::nullopt;
}

// ---- Update groups ----

UpdateGroup* UpdateManager::FindUpdateGroup(const char* name) const {
    UpdateGroup* const* group = name ? m_updateGroupsByName.Find(HashFileName(name)) : nullptr;
    return group ? *group : nullptr;
}

bool UpdateManager::AddFileToUpdateGroup(const char* name, const char* updateGroup) {
    if (!name || !updateGroup) return false;
    UpdateGroup* group = FindUpdateGroup(updateGroup);
    if (!group) m_fileResults.failed.Add(name);
    if (!group || !group->AddFile(name)) return false;
    ResetHighWaterMark();
    return true;
}

bool UpdateManager::AddGroupToUpdateGroup(const char* name, const char* updateGroup) {
    if (!name || !updateGroup) return false;
    UpdateGroup* group = FindUpdateGroup(updateGroup);
    if (!group) m_groupResults.failed.Add(updateGroup);  // the name that is at fault
    if (!group || !group->AddGroup(name)) return false;
    ResetHighWaterMark();
    return true;
}

bool UpdateManager::ClearUpdateGroup(const char* updateGroup) {
    UpdateGroup* group = FindUpdateGroup(updateGroup);
    if (!group) return false;
    group->Clear();
    ResetHighWaterMark();
    return true;
}

bool UpdateManager::ClearUpdateGroups() {
    for (UpdateGroup& group : m_updateGroups) group.Clear();
    m_idleUpdateOn = false;
    ResetHighWaterMark();
    return true;
}

void UpdateManager::ResetHighWaterMark() {
    MutexLock lock(m_lock);
    m_highWaterMark.Reset();
}

// ---- The idle update: one scan over the resource groups and one over the files, each in the order of the ids ----

bool UpdateManager::StartIdleUpdate() {
    ResetHighWaterMark();
    m_idleUpdateOn = true;
    return true;
}

bool UpdateManager::ResetFailedUpdates() {
    MutexLock lock(m_lock);
    if (m_failedFiles.IsEmpty() && m_failedGroups.IsEmpty()) return true;
    m_failedFiles.Clear();
    m_failedGroups.Clear();
    RequestRescan();
    return true;
}

void UpdateManager::RequestRescan() {
    m_groupScanDone = m_fileScanDone = false;
    // The cursors are the update thread's, and so are the walks of the groups and the idle tasks.
    ++m_rescanCount;
}

uint32_t UpdateManager::GetRescanCount() const {
    MutexLock lock(m_lock);
    return m_rescanCount;
}

bool UpdateManager::HasRescannedSince(uint32_t& seen) const {
    MutexLock lock(m_lock);
    return std::exchange(seen, m_rescanCount) != m_rescanCount;
}

bool UpdateManager::IsIdleUpdateComplete() const {
    MutexLock lock(m_lock);
    return m_groupScanDone && m_fileScanDone;
}

bool UpdateManager::IsIdleUpdating() {
    const bool hasFailures = HasFailedFiles() || HasFailedGroups();
    MutexLock lock(m_lock);
    return !m_groupScanDone && !m_fileScanDone && hasFailures;
}

void UpdateManager::RestartScans() {
    m_groupCursor = m_resourceGroups.First();
    m_fileCursor = m_fileWalk = m_serverFiles.First();
    m_membersLeftToGroups = false;
    m_groupScanDone = !m_groupCursor;
    m_fileScanDone = !m_fileCursor;
    m_scansBegunAt = m_rescanCount;
}

bool UpdateManager::ContinueIdleUpdate() {
    if (MutexLock lock(m_lock); m_rescanCount != m_scansBegunAt) RestartScans();
    const bool started = UpdateIdleResourceGroups() || UpdateIdleFiles();

    // A scan that has reached its end is done as soon as no failure of its kind is left.
    const bool groupsDone = !m_groupCursor && !HasFailedGroups();
    const bool filesDone = !m_fileCursor && !HasFailedFiles();
    MutexLock lock(m_lock);
    if (m_rescanCount == m_scansBegunAt) {
        m_groupScanDone |= groupsDone;
        m_fileScanDone |= filesDone;
    }
    return started;
}

bool UpdateManager::UpdateIdleResourceGroups() {
    while (m_groupCursor && m_groupCursor->value->IsFinished()) m_groupCursor = ResourceGroups::Next(m_groupCursor);
    for (const auto* group = m_groupCursor; group; group = ResourceGroups::Next(group)) {
        if (group->value->Update()) return true;
    }
    return false;
}

bool UpdateManager::UpdateIdleFiles() {
    while (m_fileCursor && !IsFileWanted(m_fileCursor->key)) m_fileCursor = ServerFiles::Next(m_fileCursor);

    // The files are walked once, and again from the cursor only for those that the walk had to pass: members while
    // their groups were still being seen to, or a file whose download ended without bringing it or failing it.
    const bool membersReturned = m_membersLeftToGroups && !m_groupCursor;
    const bool cursorMissed =
        !m_fileWalk && m_fileCursor && !IsLeftToGroup(*m_fileCursor) && !IsFileUpdating(m_fileCursor->key);
    if (membersReturned || cursorMissed) {
        m_fileWalk = m_fileCursor;
        m_membersLeftToGroups = false;
    }
    while (m_fileWalk) {
        const ServerFiles::Node& file = *std::exchange(m_fileWalk, ServerFiles::Next(m_fileWalk));
        if (IsLeftToGroup(file)) {
            m_membersLeftToGroups = true;
        } else if (!IsFileUpdating(file.key) && IsFileWanted(file.key)) {
            DownloadFileByInfo(file.key);
            return true;
        }
    }
    return false;
}

// Its group's package may yet bring it.
bool UpdateManager::IsLeftToGroup(const ServerFiles::Node& file) const {
    return file.value.inGroup && m_groupCursor;
}

// ---- Idle tasks ----

bool UpdateManager::SetIdleUpdateTasksEnabled(bool enabled) {
    m_idleTasksEnabled = enabled;
    return true;
}

bool UpdateManager::AddIdleUpdateTask(const char* name) {
    String<64> listName(m_owner.allocator);
    if (!name || !listName.AppendAll({name, IdleUpdateTask::kListSuffix})) return false;
    auto task = New<IdleUpdateTask>(m_owner.allocator, "FileSystem::UpdateManager::AddIdleUpdateTask", m_owner, *this,
                                    m_packages, HashFileName(listName.View()));
    if (!task) return false;
    MutexLock lock(m_idleTaskLock);
    m_idleTasks.PushBack(std::move(task));
    return true;
}

bool UpdateManager::ClearIdleUpdateTasks() {
    MutexLock lock(m_idleTaskLock);
    m_idleTasks.Clear();
    return true;
}

bool UpdateManager::IsIdleUpdateTaskListEmpty() const {
    MutexLock lock(m_idleTaskLock);
    return m_idleTasks.IsEmpty();
}

bool UpdateManager::UpdateIdleTasks() {
    MutexLock lock(m_idleTaskLock);
    for (IdleUpdateTask* next = m_idleTasks.First(); next;) {
        IdleUpdateTask& task = *std::exchange(next, m_idleTasks.Next(*next));
        if (task.Update()) return true;
        if (task.IsFinished()) m_idleTasks.Remove(task);
    }
    return false;
}

}  // namespace FileSystem
