// The product's table of contents: a packaged file of link groups, resource groups and a plain file list.
// docs/formats.md describes its bytes.
#pragma once

#include <cstdint>

#include "filesystem/IFileSystem.h"
#include "filesystem/support/FileName.h"

namespace FileSystem {

inline constexpr const char* kVersionFileName = "version.pcfg";
inline constexpr FileId kVersionFileId = HashFileName(kVersionFileName);

struct VERSION_FILE_RECORD {
    static constexpr uint32_t kStoredSize = 14;
    static constexpr uint32_t kRemovedFlag = 1u << 31;

    bool IsRemoved() const { return sizeAndFlag & kRemovedFlag; }
    // Of the file's full download.
    uint32_t Size() const { return sizeAndFlag & ~kRemovedFlag; }

    FileId id = 0;
    uint16_t version = 0;
    uint32_t sizeAndFlag = 0;
};

// Reads numbers from a file that outlives it. Each operation gives false when the file ends too early.
class PackageConfigFileReader {
public:
    explicit PackageConfigFileReader(IReadFile& file, bool bigEndian = false) : m_file(file), m_bigEndian(bigEndian) {}

    bool ReadU16(uint16_t& value) { return ReadNumber(&value, sizeof value); }
    bool ReadU32(uint32_t& value) { return ReadNumber(&value, sizeof value); }
    bool ReadU64(FileId& value) { return ReadNumber(&value, sizeof value); }
    // One file of a list of the version file.
    bool ReadRecord(VERSION_FILE_RECORD& record);
    // Reads a 32-bit count, and refuses one of more items than the rest of the file can hold.
    bool ReadCount(uint32_t& count, uint32_t leastItemSize);

    uint32_t BytesLeft() const;

private:
    bool ReadNumber(void* value, uint32_t size);

    IReadFile& m_file;
    const bool m_bigEndian;
};

}  // namespace FileSystem
