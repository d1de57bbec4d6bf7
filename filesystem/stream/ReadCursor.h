#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "filesystem/IFileSystem.h"
#include "filesystem/support/Bytes.h"

namespace FileSystem {

// A reader's position, with the rules of Read and Seek that all readers share. The bound is given with each call,
// as it grows while a file loads; the position may lie beyond it.
class ReadCursor {
public:
    explicit ReadCursor(uint32_t position = 0) : m_position(position) {}

    uint32_t Tell() const { return m_position; }

    // How many of `count` bytes lie between the position and the bound.
    uint32_t Readable(uint32_t count, uint32_t bound) const {
        return m_position < bound ? std::min(count, bound - m_position) : 0;
    }
    // By no more than Readable has given.
    void Advance(uint32_t count) { m_position += count; }

    // `content` is what can be read now, from the file's first byte on.
    uint32_t Read(Bytes content, void* buffer, uint32_t count) {
        count = buffer ? Readable(count, static_cast<uint32_t>(content.size())) : 0;
        if (count > 0) std::memcpy(buffer, content.data() + m_position, count);
        Advance(count);
        return count;
    }

    // To anywhere from 0 to `bound`, which is also what kSeekEnd counts from.
    bool Seek(int32_t offset, int origin, uint32_t bound) {
        if (origin < kSeekStart || origin > kSeekEnd) return false;
        const int64_t target = int64_t{offset} + (origin == kSeekStart ? 0 : origin == kSeekEnd ? bound : m_position);
        if (target < 0 || target > bound) return false;
        m_position = static_cast<uint32_t>(target);
        return true;
    }

private:
    uint32_t m_position;
};

}  // namespace FileSystem
