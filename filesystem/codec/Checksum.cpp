/*
 * Computes zlib's CRC-32 over a view of bytes, so that chunks can be chained.
 */
#include "filesystem/codec/Checksum.h"

#include <zlib.h>

namespace FileSystem {

uint32_t Crc32(uint32_t previous, Bytes bytes) {
    return bytes.empty() ? 0 : static_cast<uint32_t>(crc32(previous, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace FileSystem
