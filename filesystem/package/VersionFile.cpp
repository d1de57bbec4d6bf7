#include "filesystem/package/VersionFile.h"

#include <algorithm>

namespace FileSystem {

bool PackageConfigFileReader::ReadRecord(VERSION_FILE_RECORD& record) {
    return ReadU64(record.id) && ReadU16(record.version) && ReadU32(record.sizeAndFlag);
}

bool PackageConfigFileReader::ReadCount(uint32_t& count, uint32_t leastItemSize) {
    return ReadU32(count) && uint64_t{count} * leastItemSize <= BytesLeft();
}

uint32_t PackageConfigFileReader::BytesLeft() const {
    const uint32_t size = m_file.GetSize();
    return size - std::min(size, m_file.Tell());
}

bool PackageConfigFileReader::ReadNumber(void* value, uint32_t size) {
    if (m_file.Read(value, size) != size) return false;
    if (m_bigEndian) std::reverse(static_cast<uint8_t*>(value), static_cast<uint8_t*>(value) + size);
    return true;
}

}  // namespace FileSystem
