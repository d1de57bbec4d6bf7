#pragma once

#include <cstdint>

#include "filesystem/support/Bytes.h"

namespace FileSystem {

// zlib's CRC-32, continued from `previous`. No bytes give 0, whatever `previous` is.
uint32_t Crc32(uint32_t previous, Bytes bytes);

inline uint32_t Crc32(Bytes bytes) {
    return Crc32(0, bytes);
}

}  // namespace FileSystem
