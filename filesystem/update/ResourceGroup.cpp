#include "filesystem/update/ResourceGroup.h"

#include <algorithm>

#include "filesystem/update/UpdateManager.h"

namespace FileSystem {

bool ResourceGroup::Description::CanReachVersion() const {
    return fullVersion == version || std::any_of(patches.begin(), patches.end(), [&](const Variant& patch) {
               return patch.fromVersion == fullVersion;
           });
}

// ---- Updating ----

bool ResourceGroup::Update() {
    const FileId id = m_description.id;
    if (IsFinished() || m_manager.IsFileUpdating(id) || m_manager.FailGroupIfPackageFailed(id)) return false;

    const uint16_t local = LocalVersion();
    if (local == Version()) return UpdateMembers();
    m_manager.DownLoadFile(NextPackage(local));
    return true;
}

bool ResourceGroup::UpdateMembers() {
    bool allHere = true;
    for (const FileId member : m_description.members) {
        if (!m_manager.IsFileOutdated(member)) continue;
        allHere = false;
        if (m_manager.CanStartDownload(member)) {
            m_manager.DownloadFileByInfo(member);
            return true;
        }
    }
    SetReady(allHere);
    return false;
}

void ResourceGroup::RecheckReady() {
    SetReady(LocalVersion() == Version() &&
             std::none_of(m_description.members.begin(), m_description.members.end(),
                          [&](FileId member) { return m_manager.IsFileOutdated(member); }));
}

uint16_t ResourceGroup::LocalVersion() const {
    return m_manager.GetLocalVersion(m_description.id);
}

// The smallest patch that applies: the one from the latest version that is not newer than the local one.
const ResourceGroup::Variant* ResourceGroup::FindPatch(uint16_t localVersion) const {
    const Variant* best = nullptr;
    for (const Variant& patch : m_description.patches) {
        if (patch.fromVersion <= localVersion && (!best || patch.fromVersion > best->fromVersion)) best = &patch;
    }
    return best;
}

DownloadRequest ResourceGroup::NextPackage(uint16_t localVersion) const {
    const Variant* patch = FindPatch(localVersion);
    const Variant& package = patch ? *patch : m_description.full;
    return {.id = m_description.id,
            .fromVersion = package.fromVersion,
            .toVersion = patch ? m_description.version : m_description.fullVersion,
            .headerSize = package.headerSize,
            .totalSize = package.totalSize,
            .isGroup = true};
}

// ---- State and progress ----

void ResourceGroup::SetReady(bool ready) {
    MutexLock lock(m_lock);
    m_ready = ready;
}

bool ResourceGroup::IsReady() const {
    MutexLock lock(m_lock);
    return m_ready;
}

bool ResourceGroup::IsFailed() const {
    return m_manager.IsGroupUpdateFailed(m_description.id);
}

UPDATE_PROGRESS ResourceGroup::GetProgress() {
    const uint16_t local = LocalVersion();
    const UPDATE_PROGRESS stage = local == Version() ? GetMembersProgress() : GetPackageProgress(local);
    const bool failed = IsFailed();

    MutexLock lock(m_lock);
    UPDATE_PROGRESS progress = m_progressMark.ProgressAt(Remaining(stage), stage.speed);
    progress.complete = m_ready;
    progress.failed = failed;
    return progress;
}

UPDATE_PROGRESS ResourceGroup::GetPackageProgress(uint16_t localVersion) const {
    const DownloadRequest package = NextPackage(localVersion);
    UPDATE_PROGRESS progress = m_manager.GetFileDownloadState(m_description.id);
    progress.total = package.totalSize;
    if (package.toVersion != Version()) progress.total += NextPackage(m_description.fullVersion).totalSize;
    return progress;
}

UPDATE_PROGRESS ResourceGroup::GetMembersProgress() const {
    UPDATE_PROGRESS sum;
    for (const FileId member : m_description.members) AddProgress(sum, m_manager.GetFileUpdateProgress(member));
    return sum;
}

}  // namespace FileSystem
