#pragma once

#include "filesystem/support/List.h"
#include "filesystem/support/Memory.h"
#include "filesystem/support/Owner.h"

namespace FileSystem {

class PackageManager;
class UpdateManager;

// Fetches a packaged list of ids, and then the files and resource groups on it. Used under the update manager's
// idle-task lock.
class IdleUpdateTask : public ListNode<> {
public:
    // A task's name with this behind it names its list.
    static constexpr const char* kListSuffix = ".idleupdate.pcfg";

    IdleUpdateTask(Owner owner, UpdateManager& manager, const PackageManager& packages, FileId listId)
        : m_owner(owner), m_manager(manager), m_packages(packages), m_listId(listId) {}

    // One step. True when it has asked for a download.
    bool Update();
    // Everything on the list is here or has failed, or the list itself cannot be had.
    bool IsFinished() const { return m_finished; }

private:
    bool FetchList();
    bool LoadConfigFile();
    bool UpdateListedIds();
    bool IsDone(FileId id);

    const Owner m_owner;
    UpdateManager& m_manager;
    const PackageManager& m_packages;
    const FileId m_listId;
    Array<FileId> m_ids;       // none until the list has been read
    Array<uint32_t> m_groups;  // where the list names resource groups
    // Every id before the first is done; every file before the second has been asked for. Both begin again when
    // failures are forgotten, which undoes what counted as done.
    uint32_t m_idsDone = 0;
    uint32_t m_idsWalked = 0;
    uint32_t m_rescansSeen = 0;
    bool m_finished = false;
};

}  // namespace FileSystem
