#pragma once

#include <cstdint>

#include "filesystem/support/Bytes.h"
#include "filesystem/support/Memory.h"
#include "filesystem/support/Owner.h"

namespace FileSystem {

// Stored in four bits, so a value from outside may be any of 0 to 15.
enum class Compression : uint8_t { kStored = 0, kLzo = 1, kLzma = 2, kSnappy = 3 };

// Each result is one buffer: `headroom` unwritten bytes, for the caller's header, and then the output.
// An empty owner means failure. Reentrant.
class Compresser {
public:
    explicit Compresser(Owner owner) : m_owner(owner) {}

    // Also fails, silently, when the output would not be smaller than the source, and so always for kStored.
    Buffer Compress(Bytes source, Compression type, uint32_t headroom = 0) const;

    static constexpr const char* kUncompressTag = "FileSystem::Compresser::Uncompress";

    // Fails unless the output has exactly `originalSize` bytes, which is not 0. A 0 byte follows the buffer.
    Buffer Uncompress(Bytes source, Compression type, uint32_t originalSize, uint32_t headroom = 0) const;
    // The same into `content`, whose size is the original size: for a caller that tells a shortage from bad bytes.
    bool UncompressInto(Bytes source, Compression type, MutableBytes content) const;

private:
    Owner m_owner;
};

}  // namespace FileSystem
