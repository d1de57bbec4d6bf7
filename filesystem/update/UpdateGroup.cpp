/*
 * Queues requests by name and sees each one through to a result list. Adding a name first asks the
 * manager about it, and only a known name that is not yet current becomes a task. Update later
 * puts the same questions to the manager for each queued task, moves those that have ended into
 * the manager's result lists and starts at most one download a call. The list holds the order of
 * service, and the index, by key, keeps duplicates out; both change together under the group's
 * lock.
 */
#include "filesystem/update/UpdateGroup.h"

#include "filesystem/support/FileName.h"
#include "filesystem/update/UpdateManager.h"

namespace FileSystem {

UpdateGroup::UpdateGroup(IMemoryAllocator& allocator, UpdateManager& manager, bool taskOrder)
    : m_allocator(allocator), m_manager(manager), m_taskOrder(taskOrder), m_tasks(allocator), m_index(allocator) {}

bool UpdateGroup::AddFile(const char* name) {
    if (!name) return false;
    const FileId id = HashFileName(name);
    if (!m_manager.IsFileExistByHash(id)) return m_manager.FileResults().failed.Add(name);
    if (m_manager.IsFileReadyByHash(id)) return m_manager.FileResults().finished.Add(name);
    // The resolved id is only the key, so a file and its alias cannot both be queued. The task's
    // own id still comes from the name as given.
    return LinkTask(name, m_manager.Resolve(id), false, "FileSystem::UpdateGroup::AddFile");
}

bool UpdateGroup::AddGroup(const char* name) {
    if (!name) return false;
    const FileId id = HashFileName(name);
    if (!m_manager.IsResourceGroupByHash(id)) return m_manager.GroupResults().failed.Add(name);
    if (m_manager.IsResourceGroupReadyByHash(id)) return m_manager.GroupResults().finished.Add(name);
    return LinkTask(name, id, true, "FileSystem::UpdateGroup::AddGroup");
}

bool UpdateGroup::LinkTask(const char* name, FileId key, bool isGroup, AllocationTag tag) {
    MutexLock lock(m_lock);
    if (m_index.Find(key)) return false;
    Owned<UpdateTask> task = New<UpdateTask>(m_allocator, tag, m_allocator, HashFileName(name), key, isGroup);
    // Whatever can fail comes before the insertion, with the index last, so a failed call leaves
    // no entry behind and the task is freed on return.
    if (!task || !task->name.Assign(name) || !m_index.Set(key, task.get())) return false;
    // Null stands for the end of the list, which gives the order of arrival.
    m_tasks.InsertBefore(m_taskOrder ? nullptr : m_tasks.First(), std::move(task));
    return true;
}

void UpdateGroup::RemoveTask(UpdateTask& task) {
    // The index goes first, because its key is read from the task, which the list owns.
    m_index.Erase(m_index.FindNode(task.key));
    m_tasks.Remove(task);
}

void UpdateGroup::Clear() {
    MutexLock lock(m_lock);
    m_index.Clear();
    m_tasks.Clear();
}

bool UpdateGroup::Update() {
    MutexLock lock(m_lock);
    for (UpdateTask* next = m_tasks.First(); next;) {
        // The successor is fetched before the task is handled, since RemoveTask may take the task
        // out of the list.
        UpdateTask& task = *std::exchange(next, m_tasks.Next(*next));
        if (ResultList* outcome = FindOutcome(task)) {
            // Where the name cannot be added, the task stays queued and is reported at a later
            // call.
            if (outcome->Add(task.name.Text())) RemoveTask(task);
        } else if (StartDownload(task)) {
            return true;
        }
    }
    return false;
}

// The list that an ended request belongs in; null while it has not ended.
ResultList* UpdateGroup::FindOutcome(const UpdateTask& task) const {
    ResultLists& results = task.isGroup ? m_manager.GroupResults() : m_manager.FileResults();
    // Ready is asked before failed, so a file that failed once but is current by now counts as
    // finished.
    if (task.isGroup ? m_manager.IsResourceGroupReadyByHash(task.id) : m_manager.IsFileReadyByHash(task.id)) {
        return &results.finished;
    }
    if (task.isGroup ? m_manager.IsGroupUpdateFailed(task.id) : m_manager.IsFileUpdateFailed(task.id)) {
        return &results.failed;
    }
    return nullptr;
}

bool UpdateGroup::StartDownload(const UpdateTask& task) const {
    if (task.isGroup) return m_manager.UpdateResourceGroup(task.id);
    // A file already being downloaded or merged yields false, so Update passes on to the next task
    // instead of ending its round there.
    return !m_manager.IsFileUpdating(task.id) && m_manager.DownloadFileByInfo(task.id);
}

uint32_t UpdateGroup::Count() const {
    MutexLock lock(m_lock);
    return m_tasks.Count();
}

UPDATE_PROGRESS UpdateGroup::GetProgress() const {
    MutexLock lock(m_lock);
    UPDATE_PROGRESS sum;
    // Only queued requests count, so a request's share leaves the sum once Update has reported it.
    for (const UpdateTask& task : m_tasks) {
        AddProgress(
            sum, task.isGroup ? m_manager.GetResourceGroupProgress(task.id) : m_manager.GetFileUpdateProgress(task.id));
    }
    return sum;
}

}  // namespace FileSystem
