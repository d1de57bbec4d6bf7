#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "filesystem/IFileSystem.h"

namespace FileSystem {

inline uint64_t Remaining(const UPDATE_PROGRESS& progress) {
    return progress.total - std::min(progress.done, progress.total);
}

// Sums total, done and speed.
inline void AddProgress(UPDATE_PROGRESS& sum, const std::optional<UPDATE_PROGRESS>& part) {
    if (!part) return;
    sum.total += part->total;
    sum.done += part->done;
    sum.speed += part->speed;
}

// Turns the bytes that remain into a progress. The most that ever remained is the total, so the total stays put while
// work gets done and grows only when more turns up. Not thread-safe.
class HighWaterMark {
public:
    UPDATE_PROGRESS ProgressAt(uint64_t remaining, float speed) {
        m_mark = std::max(m_mark, remaining);
        return {.total = m_mark, .done = m_mark - remaining, .speed = speed};
    }
    void Reset() { m_mark = 0; }

private:
    uint64_t m_mark = 0;
};

}  // namespace FileSystem
