#pragma once

#include <cstdint>

#include "filesystem/platform/Mutex.h"
#include "filesystem/support/List.h"
#include "filesystem/support/Map.h"
#include "filesystem/support/String.h"
#include "filesystem/update/ResultList.h"

namespace FileSystem {

class UpdateManager;

// A queue of the host's requests for files and resource groups. Unless it is cleared, a request leaves it only by way
// of a result list.
//
// Update runs on the update thread, the rest on any. The group's lock comes before the update manager's.
class UpdateGroup : public ListNode<> {
public:
    // With `taskOrder`, requests are served in the order of their arrival; without, the latest first.
    UpdateGroup(IMemoryAllocator& allocator, UpdateManager& manager, bool taskOrder);

    // An unknown or current name goes straight into its result list. False for one that is queued already.
    bool AddFile(const char* name);
    bool AddGroup(const char* name);
    void Clear();

    // Reports the requests that have ended, up to the first that can start a download. True when one has.
    bool Update();

    uint32_t Count() const;
    // Total, done and speed, summed over the requests.
    UPDATE_PROGRESS GetProgress() const;

private:
    struct UpdateTask : ListNode<> {
        UpdateTask(IMemoryAllocator& allocator, FileId nameId, FileId indexKey, bool ofGroup)
            : name(allocator), id(nameId), key(indexKey), isGroup(ofGroup) {}

        String<128> name;  // as the host spelled it
        const FileId id;
        const FileId key;  // the same for a file and its aliases
        const bool isGroup;
    };

    bool LinkTask(const char* name, FileId key, bool isGroup, AllocationTag tag);
    void RemoveTask(UpdateTask& task) REQUIRES(m_lock);
    ResultList* FindOutcome(const UpdateTask& task) const;
    bool StartDownload(const UpdateTask& task) const;

    IMemoryAllocator& m_allocator;
    UpdateManager& m_manager;
    const bool m_taskOrder;

    mutable Mutex m_lock;
    OwningList<UpdateTask> m_tasks GUARDED_BY(m_lock);
    Map<UpdateTask*, "class FileSystem::UpdateGroup::UpdateTask *"> m_index GUARDED_BY(m_lock);
};

}  // namespace FileSystem
