#pragma once

#include <atomic>
#include <cstdint>

#include "filesystem/platform/Mutex.h"
#include "filesystem/support/Memory.h"
#include "filesystem/update/DownloadFormat.h"
#include "filesystem/update/Progress.h"

namespace FileSystem {

class UpdateManager;

// Files that travel together in one group package. The group becomes ready by way of the full package, at most one
// patch, and then one download for each member that is still not current.
//
// Update runs on the update thread, the rest on any. Nothing is called under the group's lock.
class ResourceGroup {
public:
    // The download of a group package, from one version to another.
    struct Variant {
        uint16_t fromVersion = 0;
        uint32_t headerSize = 0;
        uint32_t totalSize = 0;
    };

    // As the version file gives it.
    struct Description {
        // Whether the full package, alone or with one patch, leads to the group's version.
        bool CanReachVersion() const;

        FileId id = 0;
        uint16_t version = 0;
        uint16_t fullVersion = 0;  // what the full package leads to
        Variant full;
        Array<Variant> patches;  // each leads to `version`
        Array<FileId> members;
    };

    ResourceGroup(UpdateManager& manager, Description&& description)
        : m_manager(manager), m_description(std::move(description)) {}

    uint16_t Version() const { return m_description.version; }

    // One step. True when it has asked for a download.
    bool Update();
    void RecheckReady();

    bool IsReady() const;
    // The group package could not be had, or every member that is not current could not be had either.
    bool IsFailed() const;
    // Whether what failed the group still stands: its package has still failed, or a member has. For any thread.
    bool IsFailureStanding() const;
    bool IsFinished() const { return IsReady() || IsFailed(); }
    UPDATE_PROGRESS GetProgress();

private:
    uint16_t LocalVersion() const;
    const Variant* FindPatch(uint16_t localVersion) const;
    DownloadRequest NextPackage(uint16_t localVersion) const;
    bool UpdateMembers();
    // Once no member is being updated: the group is ready, has failed, or has a member to start after all.
    void ConcludeMembers();
    void SetReady(bool ready);
    UPDATE_PROGRESS GetPackageProgress(uint16_t localVersion) const;
    UPDATE_PROGRESS GetMembersProgress() const;

    UpdateManager& m_manager;
    const Description m_description;

    // The update thread's own. Every member before the first is current or has been asked for; every member before
    // the second is current or has failed. So each pass looks at a member only once.
    uint32_t m_membersStarted = 0;
    uint32_t m_membersSettled = 0;
    uint32_t m_rescansSeen = 0;  // both begin again when failures are forgotten
    // No member before it has failed. Members that have failed only become current meanwhile, so it only moves on.
    mutable std::atomic<uint32_t> m_firstFailedMember = 0;

    mutable Mutex m_lock;
    bool m_ready GUARDED_BY(m_lock) = false;
    HighWaterMark m_progressMark GUARDED_BY(m_lock);
};

}  // namespace FileSystem
