#include "filesystem/update/ReceivedRanges.h"

#include <algorithm>

namespace FileSystem {

bool ReceivedRanges::MergeFileDataRange(uint32_t start, uint32_t end) {
    if (start <= m_contiguous) {
        Extend(m_contiguous, end, m_islands.First());
        return true;
    }

    Range* range = m_islands.First();
    while (range && range->end < start) range = m_islands.Next(*range);
    if (range && range->start <= end) {
        range->start = std::min(range->start, start);
        Extend(range->end, end, m_islands.Next(*range));
        return true;
    }

    Owned<Range> island = New<Range>(m_allocator, "FileSystem::RemoteFile::MergeFileDataRange", start, end);
    if (!island) return false;
    m_islands.InsertBefore(range, std::move(island));
    return true;
}

// Moves a range's end forward, and absorbs the following ranges that it then touches.
void ReceivedRanges::Extend(uint32_t& end, uint32_t newEnd, Range* follower) {
    end = std::max(end, newEnd);
    while (follower && follower->start <= end) {
        end = std::max(end, follower->end);
        m_islands.Remove(*std::exchange(follower, m_islands.Next(*follower)));
    }
}

void ReceivedRanges::Clear() {
    m_contiguous = 0;
    m_islands.Clear();
}

uint32_t ReceivedRanges::Total() const {
    uint32_t total = m_contiguous;
    for (const Range& range : m_islands) total += range.end - range.start;
    return total;
}

}  // namespace FileSystem
