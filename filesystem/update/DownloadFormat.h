// A download is a package file whose one index block holds exactly its records.
#pragma once

#include <cstdint>
#include <optional>

#include "filesystem/package/PackageFormat.h"
#include "filesystem/support/Bytes.h"

namespace FileSystem {

// What stands before the data in the download of one file: the header, the block's head and one record.
inline constexpr uint32_t kSingleFileHeaderSize = SlotOffset(kFirstBlockOffset, 1);
static_assert(kSingleFileHeaderSize == 0x44);

// What to download. The figures come from a server and are not to be trusted.
struct DownloadRequest {
    static DownloadRequest WholeFile(FileId id, uint32_t version, uint32_t totalSize, bool noRange = false) {
        return {id, 0, version, kSingleFileHeaderSize, totalSize, false, noRange};
    }

    // Whether any download can have these sizes.
    bool HasPossibleSizes() const {
        return headerSize >= kSingleFileHeaderSize && headerSize <= totalSize &&
               (headerSize - kSingleFileHeaderSize) % sizeof(PACKAGE_FILE_INDEX) == 0;
    }

    FileId id = 0;
    uint32_t fromVersion = 0;  // 0 asks for the full file, any other for a patch
    uint32_t toVersion = 0;
    uint32_t headerSize = 0;  // up to the end of the last record
    uint32_t totalSize = 0;
    bool isGroup = false;
    bool noRange = false;  // fetch it with one plain request
};

// The checked records of a download. It points into the bytes that it was made from.
class DownloadDirectory {
public:
    // `bytes` begins with the request's whole header. Gives nothing unless the header is intact and has the sizes
    // asked for, every record is intact and lies inside the download, and a single file is the one asked for.
    static std::optional<DownloadDirectory> Check(const DownloadRequest& request, Bytes bytes);

    uint32_t Count() const { return static_cast<uint32_t>(m_records.size() / sizeof(PACKAGE_FILE_INDEX)); }
    PACKAGE_FILE_INDEX operator[](uint32_t index) const;

private:
    explicit DownloadDirectory(Bytes records) : m_records(records) {}

    Bytes m_records;
};

}  // namespace FileSystem
