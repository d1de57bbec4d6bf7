#include "filesystem/update/IdleUpdateTask.h"

#include <algorithm>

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
    const auto groupCount = static_cast<uint32_t>(
        std::ranges::count_if(ids, [&](FileId id) { return m_manager.IsResourceGroupByHash(id); }));
    Array<uint32_t> groups(m_owner.allocator, groupCount, "FileSystem::IdleUpdateTask::LoadConfigFile");
    if (!groups) return false;
    for (uint32_t index = 0, found = 0; found < groupCount; ++index) {
        if (m_manager.IsResourceGroupByHash(ids[index])) groups[found++] = index;
    }

    m_ids = std::move(ids);
    m_groups = std::move(groups);
    m_owner.log.Log(kLogInformation, "Load idle update task config file %016llx.pak success.", m_listId);
    return true;
}

// Each step starts the first thing in the list that needs it. Before the walk's position that can only be a group,
// since every file there has been asked for, so the files are walked once, and again only after failures have been
// forgotten.
bool IdleUpdateTask::UpdateListedIds() {
    const std::span<const FileId> ids = m_ids;
    if (m_manager.HasRescannedSince(m_rescansSeen)) m_idsDone = m_idsWalked = 0;
    while (m_idsDone < ids.size() && IsDone(ids[m_idsDone])) ++m_idsDone;
    if (m_idsDone == ids.size()) {
        // A reset during the walk may have made a file that it passed as failed wanted again.
        if (m_manager.GetRescanCount() != m_rescansSeen) return false;
        m_finished = true;
        return false;
    }
    // A download may have ended without bringing its file or failing it.
    const FileId firstLeft = ids[m_idsDone];
    if (!m_manager.IsResourceGroupByHash(firstLeft) && !m_manager.IsFileUpdating(firstLeft)) m_idsWalked = m_idsDone;

    for (const uint32_t group : m_groups) {
        if (group >= m_idsWalked) break;
        if (m_manager.UpdateResourceGroup(ids[group])) return true;
    }
    for (; m_idsWalked < ids.size(); ++m_idsWalked) {
        const FileId id = ids[m_idsWalked];
        if (m_manager.IsResourceGroupByHash(id)) {
            if (m_manager.UpdateResourceGroup(id)) return true;
        } else if (m_manager.IsFileWanted(id) && !m_manager.IsFileUpdating(id)) {
            ++m_idsWalked;
            m_manager.DownloadFileByInfo(id);
            return true;
        }
    }
    return false;
}

bool IdleUpdateTask::IsDone(FileId id) {
    if (!m_manager.IsResourceGroupByHash(id)) return !m_manager.IsFileWanted(id);
    return m_manager.IsResourceGroupReadyByHash(id) || m_manager.IsGroupUpdateFailed(id);
}

}  // namespace FileSystem
