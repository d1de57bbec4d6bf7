#include "filesystem/update/IdleUpdateTask.h"

#include "filesystem/package/PackageManager.h"
#include "filesystem/package/VersionFile.h"
#include "filesystem/update/UpdateManager.h"

namespace FileSystem {

bool IdleUpdateTask::Update() {
    if (m_finished) return false;
    if (!m_manager.IsFileReadyByHash(m_listId)) return FetchList();
    if (!m_ids && !LoadConfigFile()) {
        m_finished = true;
        return false;
    }
    return UpdateListedIds();
}

bool IdleUpdateTask::FetchList() {
    if (m_manager.IsFileUpdating(m_listId)) return false;
    m_finished = !m_manager.IsFileExistByHash(m_listId) || m_manager.IsFileUpdateFailed(m_listId);
    return !m_finished && m_manager.DownloadFileByInfo(m_listId);
}

bool IdleUpdateTask::LoadConfigFile() {
    const Handle<IReadFile> file = m_packages.OpenReadFile(m_manager.Resolve(m_listId), /*async=*/false);
    if (!file) return false;

    PackageConfigFileReader reader(*file);
    uint32_t count = 0;
    if (!reader.ReadCount(count, sizeof(FileId))) return false;
    Array<FileId> ids(m_owner.allocator, count, "FileSystem::IdleUpdateTask::LoadConfigFile");
    if (!ids) return false;
    for (FileId& id : ids) {
        if (!reader.ReadU64(id)) return false;
    }

    m_ids = std::move(ids);
    m_owner.log.Log(kLogInformation, "Load idle update task config file %016llx.pak success.", m_listId);
    return true;
}

bool IdleUpdateTask::UpdateListedIds() {
    bool allDone = true;
    for (const FileId id : m_ids) {
        if (m_manager.IsResourceGroupByHash(id)) {
            if (m_manager.UpdateResourceGroup(id)) return true;
            if (!m_manager.IsResourceGroupReadyByHash(id) && !m_manager.IsGroupUpdateFailed(id)) allDone = false;
        } else if (m_manager.IsFileWanted(id)) {
            allDone = false;
            if (m_manager.IsFileUpdating(id)) continue;
            m_manager.DownloadFileByInfo(id);
            return true;
        }
    }
    m_finished = allDone;
    return false;
}

}  // namespace FileSystem
