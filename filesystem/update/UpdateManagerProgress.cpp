// The figures that the host shows.
#include <algorithm>

#include "filesystem/platform/Clock.h"
#include "filesystem/update/UpdateManager.h"

namespace FileSystem {

// ---- Speed ----

void UpdateManager::UpdateSpeed() {
    constexpr uint32_t kPeriodMilliseconds = 1000;
    constexpr double kKibPerSecondPerBytePerMillisecond = 1000.0 / 1024;
    constexpr double kNewWeight = 0.6f;
    constexpr double kOldWeight = 0.4f;

    const uint64_t elapsed = Clock::Now() - m_speedTick;
    if (elapsed <= kPeriodMilliseconds) return;
    m_speedTick += elapsed;
    const auto rate =
        static_cast<float>(m_bytesSinceSpeedTick.exchange(0) * kKibPerSecondPerBytePerMillisecond / elapsed);

    MutexLock lock(m_lock);
    m_speed = static_cast<float>(rate * kNewWeight + m_speed * kOldWeight);
}

float UpdateManager::GetDownloadSpeed() const {
    MutexLock lock(m_lock);
    return m_speed;
}

// ---- One file or group ----

// Done and speed of an id that is being updated. A merge reports no progress, so its share fills within a second.
UPDATE_PROGRESS UpdateManager::GetEntryProgress(FileId id, ProgressWeights weights) const {
    constexpr double kMergeMilliseconds = 1000;

    MutexLock lock(m_lock);
    const UPDATING_FILE* entry = m_updatingFiles.Find(id);
    if (!entry || !entry->request) return {};
    if (entry->download) {
        return {.done = static_cast<uint64_t>(entry->download->GetDownloadedBytes() * double{weights.download}),
                .speed = entry->download->GetSpeed()};
    }

    float share = entry->mergeOk ? 1 : 0;
    if (entry->mergePending) {
        const double merged = (Clock::Now() - entry->mergeTick) / kMergeMilliseconds;
        share = std::min(static_cast<float>(weights.download + weights.merge * merged), 1.0f);
    }
    return {.done = static_cast<uint64_t>(entry->request->totalSize * double{share})};
}

UPDATE_PROGRESS UpdateManager::GetFileDownloadState(FileId id) const {
    return GetEntryProgress(id, {.download = 0.9f, .merge = 0.1f});
}

std::optional<UPDATE_PROGRESS> UpdateManager::GetFileUpdateProgress(FileId id) {
    const FILE_INFORMATION* file = m_serverFiles.Find(Resolve(id));
    if (!file) return std::nullopt;

    // The entry is read first: the other way round, a file that becomes ready in between would show as not begun.
    UPDATE_PROGRESS progress = GetEntryProgress(Resolve(id), {.download = 0.8f, .merge = 0.2f});
    if (file->removed || IsFileReadyByHash(id)) {
        progress = {.done = file->size, .complete = true};
    } else if (IsFileUpdateFailed(id)) {
        progress = {.failed = true};
    }
    progress.total = file->size;
    return progress;
}

std::optional<UPDATE_PROGRESS> UpdateManager::GetResourceGroupProgress(FileId id) const {
    ResourceGroup* group = FindResourceGroup(id);
    if (!group) return std::nullopt;
    return group->GetProgress();
}

UPDATE_PROGRESS UpdateManager::GetVersionFileProgress() const {
    MutexLock lock(m_lock);
    const uint32_t total = m_versionFile.totalSize;
    switch (m_state) {
        case State::kOff:
        case State::kRunning:
            return {.total = total, .done = total, .complete = true};
        case State::kQuerying:
            return {.total = total};
        case State::kFailed:
            return {.total = total, .failed = true};
        case State::kUpdatingVersionFile:
            break;
    }

    const UPDATING_FILE* entry = m_updatingFiles.Find(kVersionFileId);
    if (GetLocalVersion(kVersionFileId) == m_versionFile.toVersion || (entry && !entry->download)) {
        return {.total = total, .done = total};
    }
    if (!entry) return {.total = total};
    return {.total = total, .done = entry->download->GetDownloadedBytes(), .speed = entry->download->GetSpeed()};
}

// ---- Everything that has been asked for ----

UPDATE_PROGRESS UpdateManager::GetUpdateProgress() {
    const bool wholeProduct = m_idleUpdateOn;
    const bool complete = wholeProduct && IsIdleUpdateComplete();
    const uint64_t remaining = complete ? 0 : wholeProduct ? RemainingOfProduct() : RemainingOfUpdateGroups();
    const bool failed = !complete && HasFailedFiles();

    MutexLock lock(m_lock);
    UPDATE_PROGRESS progress = m_highWaterMark.ProgressAt(remaining, m_speed);
    progress.complete = complete;
    progress.failed = failed;
    return progress;
}

uint64_t UpdateManager::RemainingOfProduct() {
    UPDATE_PROGRESS sum;
    for (const auto& group : m_resourceGroups) AddProgress(sum, group.value->GetProgress());
    for (const auto& file : m_serverFiles) {
        if (!file.value.inGroup) AddProgress(sum, GetFileUpdateProgress(file.key));
    }
    return Remaining(sum);
}

uint64_t UpdateManager::RemainingOfUpdateGroups() const {
    UPDATE_PROGRESS sum;
    for (const UpdateGroup& group : m_updateGroups) AddProgress(sum, group.GetProgress());
    return Remaining(sum);
}

uint32_t UpdateManager::GetUpdatingCount() {
    uint32_t count = 0;
    if (m_idleUpdateOn) {
        for (const auto& group : m_resourceGroups) count += !group.value->IsFinished();
        for (const auto& file : m_serverFiles) count += !IsFileReadyByHash(file.key) && !IsFileUpdateFailed(file.key);
    } else {
        for (const UpdateGroup& group : m_updateGroups) count += group.Count();
    }
    return count;
}

}  // namespace FileSystem
