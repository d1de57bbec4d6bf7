#pragma once

#include <cstdint>

#include "filesystem/support/List.h"

namespace FileSystem {

// Which bytes of a download have arrived. Bytes that arrive in order cost no allocation. Not thread-safe.
class ReceivedRanges {
public:
    explicit ReceivedRanges(IMemoryAllocator& allocator) : m_allocator(allocator), m_islands(allocator) {}

    // Adds [start, end). False without memory.
    bool MergeFileDataRange(uint32_t start, uint32_t end);
    void Clear();

    // The bytes from 0 to the first gap.
    uint32_t Contiguous() const { return m_contiguous; }
    uint32_t Total() const;

private:
    struct Range : ListNode<> {
        Range(uint32_t from, uint32_t to) : start(from), end(to) {}

        uint32_t start;
        uint32_t end;
    };

    void Extend(uint32_t& end, uint32_t newEnd, Range* follower);

    IMemoryAllocator& m_allocator;
    uint32_t m_contiguous = 0;
    OwningList<Range> m_islands;  // the ranges after the first gap: ascending, and no two touch
};

}  // namespace FileSystem
