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
    const std::span<const FileId> members = m_description.members;
    const bool hasRescanned = m_manager.HasRescannedSince(m_rescansSeen);
    // Its failure has cleared, or that of members that the walk has passed.
    if (m_membersSettled == members.size() || hasRescanned) {
        m_membersStarted = m_membersSettled = 0;
    }

    for (; m_membersStarted < members.size(); ++m_membersStarted) {
        const FileId member = members[m_membersStarted];
        if (m_manager.IsFileWanted(member) && !m_manager.IsFileUpdating(member)) {
            ++m_membersStarted;
            m_manager.DownloadFileByInfo(member);
            return true;
        }
    }
    while (m_membersSettled < members.size() && !m_manager.IsFileUpdating(members[m_membersSettled])) {
        ++m_membersSettled;
    }
    if (m_membersSettled == members.size()) ConcludeMembers();
    return false;
}

void ResourceGroup::ConcludeMembers() {
    const std::span<const FileId> members = m_description.members;
    const auto outdated =
        std::ranges::find_if(members, [&](FileId member) { return m_manager.IsFileOutdated(member); });
    const auto wanted =
        std::find_if(outdated, members.end(), [&](FileId member) { return m_manager.IsFileWanted(member); });
    if (wanted != members.end()) {
        // A member's download may have ended without it, and without a failure: a group's record, merged unasked.
        m_membersStarted = m_membersSettled = static_cast<uint32_t>(wanted - members.begin());
        return;
    }
    SetReady(outdated == members.end());
    if (outdated == members.end()) return;
    m_firstFailedMember = static_cast<uint32_t>(outdated - members.begin());
    m_manager.FailGroup(m_description.id);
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

bool ResourceGroup::IsFailureStanding() const {
    if (LocalVersion() != Version()) return m_manager.IsFileUpdateFailed(m_description.id);
    const std::span<const FileId> members = m_description.members;
    uint32_t first = m_firstFailedMember;
    while (first < members.size() &&
           !(m_manager.IsFileOutdated(members[first]) && m_manager.IsFileUpdateFailed(members[first]))) {
        ++first;
    }
    m_firstFailedMember = first;
    return first < members.size();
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
