#include "filesystem/update/DownloadFormat.h"

namespace FileSystem {

std::optional<DownloadDirectory> DownloadDirectory::Check(const DownloadRequest& request, Bytes bytes) {
    ByteReader reader(bytes);
    PACKAGE_FILE_HEADER header;
    if (!reader.Read(header) || !header.IsGood(request.totalSize) || header.usedSize != request.totalSize) {
        return std::nullopt;
    }

    PACKAGE_FILE_INDEX_ARRAY block;
    Bytes records;
    if (!reader.Read(block) || !block.IsGood() || block.count == 0 || block.count != block.capacity ||
        block.next != 0 || SlotOffset(kFirstBlockOffset, block.count) != request.headerSize ||
        !reader.Take(uint64_t{block.count} * sizeof(PACKAGE_FILE_INDEX), records)) {
        return std::nullopt;
    }

    const DownloadDirectory directory(records);
    for (uint32_t index = 0; index < directory.Count(); ++index) {
        const PACKAGE_FILE_INDEX record = directory[index];
        if (!record.IsGood() || !RangeFits(record.dataOffset, record.storedSize, request.totalSize))
            return std::nullopt;
        // Once stored, a stranger or too high a version would stay for good, as nothing is ever downgraded.
        if (!request.isGroup && (record.id != request.id || record.version != request.toVersion)) return std::nullopt;
    }
    return directory;
}

PACKAGE_FILE_INDEX DownloadDirectory::operator[](uint32_t index) const {
    PACKAGE_FILE_INDEX record;
    ByteReader(m_records.subspan(index * sizeof record)).Read(record);
    return record;
}

}  // namespace FileSystem
