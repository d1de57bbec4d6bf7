// What becomes of the bytes of a download. Any false from here fails the attempt.
#include <algorithm>

#include "filesystem/update/DownloadingFile.h"

namespace FileSystem {
namespace {

// Splits off at most `count` bytes from the front.
Bytes TakeFront(Bytes& data, uint32_t count) {
    const Bytes front = data.first(std::min<size_t>(count, data.size()));
    data = data.subspan(front.size());
    return front;
}

}  // namespace

bool DownloadingFile::OnData(DownloadBlock& block, Bytes data) {
    m_owner.CountReceivedBytes(static_cast<uint32_t>(data.size()));
    AddDownloadedBytes(static_cast<uint32_t>(data.size()));

    switch (m_kind) {
        case Kind::kOnePiece:
            return OnWriteUnDividedFile(block, data);
        case Kind::kFileInBlocks:
            return OnWriteDividedSingleFile(block, data);
        case Kind::kGroupStreamed:
            return OnWriteDividedResourceGroup(block, data);
        case Kind::kGroupInRanges:
            return OnWriteRangeDownloadDividedResourceGroup(block, data);
    }
    return false;
}

void DownloadingFile::AddDownloadedBytes(uint32_t count) {
    MutexLock lock(m_lock);
    m_downloadedBytes += count;
}

// ---- The kinds of download ----

bool DownloadingFile::OnWriteUnDividedFile(DownloadBlock& block, Bytes data) {
    const std::optional<Bytes> arrived =
        Store(block, data, m_request.totalSize,
              m_request.isGroup ? "FileSystem::DownloadingFile::OnWriteUnDividedResourceGroup"
                                : "FileSystem::DownloadingFile::OnWriteUnDividedSingleFile");
    return arrived && MergeDownloadedBuffer(block, *arrived);
}

bool DownloadingFile::OnWriteDividedSingleFile(DownloadBlock& block, Bytes data) {
    const std::optional<Bytes> arrived =
        Store(block, data, m_request.totalSize, "FileSystem::DownloadingFile::OnWriteDividedSingleFile");
    // The buffer has gaps until its last byte is there, which exactly one block gets to see.
    return arrived && (arrived->size() < m_request.totalSize || MergeDownloadedBuffer(block, *arrived));
}

bool DownloadingFile::OnWriteDividedResourceGroup(DownloadBlock& block, Bytes data) {
    if (!m_directory) {
        const std::optional<Bytes> arrived =
            Store(block, TakeFront(data, m_request.headerSize - block.m_stored), m_request.headerSize,
                  "FileSystem::DownloadingFile::OnWriteDividedResourceGroup");
        if (!arrived || !CheckDownloadHeader(*arrived)) return false;
        if (!m_directory) return true;
        CreateResourceGroupDownloadBuffer(block);
    }
    return block.m_entry && MergeGroupEntries(block, data);
}

bool DownloadingFile::OnWriteRangeDownloadDividedResourceGroup(DownloadBlock& block, Bytes data) {
    const AllocationTag tag = "FileSystem::DownloadingFile::OnWriteRangeDownloadDividedResourceGroup";
    if (const bool isDataBlock = block.m_extent.endRecord > 0; isDataBlock) {
        if (!block.m_entry) block.m_entry = Buffer(m_allocator, block.m_extent.largestRecord, tag);
        return block.m_entry && MergeGroupEntries(block, data);
    }
    const std::optional<Bytes> arrived = Store(block, data, m_request.headerSize, tag);
    return arrived && CheckDownloadHeader(*arrived) && (!m_directory || DivideRangeDownloadResourceGroup());
}

// ---- Their steps ----

// Puts a block's next bytes into the buffer and passes them to the remote files. Gives the front of the buffer, as
// many bytes long as all blocks together have stored.
std::optional<Bytes> DownloadingFile::Store(DownloadBlock& block, Bytes data, uint32_t capacity, AllocationTag tag) {
    MutexLock lock(m_listenerLock);
    if (!m_buffer) m_buffer = Buffer(m_allocator, capacity, tag);
    if (!m_buffer || !RangeFits(block.m_stored, data.size(), block.m_extent.length)) return std::nullopt;

    const uint32_t position = block.m_extent.offset + block.m_stored;
    std::copy(data.begin(), data.end(), m_buffer.begin() + position);
    for (RemoteFile& remote : m_remoteFiles) remote.AddPackagedBuffer(data, position);
    block.m_stored += static_cast<uint32_t>(data.size());
    m_storedBytes += static_cast<uint32_t>(data.size());
    return m_buffer.Span().first(m_storedBytes);
}

// Sets the directory as soon as the header is complete. False only for a bad one.
bool DownloadingFile::CheckDownloadHeader(Bytes arrived) {
    if (m_directory || arrived.size() < m_request.headerSize) return true;
    m_directory = DownloadDirectory::Check(m_request, arrived);
    return m_directory.has_value();
}

// Merges the next records, as far as their bytes have arrived.
bool DownloadingFile::MergeDownloadedBuffer(DownloadBlock& block, Bytes arrived) {
    if (!CheckDownloadHeader(arrived)) return false;
    for (; m_directory && block.m_nextRecord < m_directory->Count(); ++block.m_nextRecord) {
        const PACKAGE_FILE_INDEX record = (*m_directory)[block.m_nextRecord];
        if (!RangeFits(record.dataOffset, record.storedSize, arrived.size())) break;
        if (!MergeRecord(record, arrived.subspan(record.dataOffset, record.storedSize))) return false;
    }
    return true;
}

// Readies the one block of a streamed group for all records.
void DownloadingFile::CreateResourceGroupDownloadBuffer(DownloadBlock& block) {
    Extent& extent = block.m_extent;
    for (; extent.endRecord < m_directory->Count(); ++extent.endRecord) {
        extent.largestRecord = std::max(extent.largestRecord, (*m_directory)[extent.endRecord].storedSize);
    }
    block.m_streamPosition = m_request.headerSize;
    block.m_entry =
        Buffer(m_allocator, extent.largestRecord, "FileSystem::DownloadingFile::CreateResourceGroupDownloadBuffer");
}

// Makes a block of each run of needed records that lie back to back, ending a run once it has a block's size.
bool DownloadingFile::DivideRangeDownloadResourceGroup() {
    Extent run;
    const auto closeRun = [&] {
        return run.length == 0 ||
               AddBlock(std::exchange(run, {}), "FileSystem::DownloadingFile::DivideRangeDownloadResourceGroup");
    };

    for (uint32_t index = 0; index < m_directory->Count(); ++index) {
        const PACKAGE_FILE_INDEX record = (*m_directory)[index];
        if (!m_owner.IsRecordNeeded(record)) {
            AddDownloadedBytes(record.storedSize);
            continue;
        }
        if (record.storedSize == 0) {
            if (!MergeRecord(record, {})) return false;
            continue;
        }

        if (record.dataOffset != run.offset + run.length && !closeRun()) return false;
        if (run.length == 0) run = {.offset = record.dataOffset, .firstRecord = index};
        run.length += record.storedSize;
        run.endRecord = index + 1;
        run.largestRecord = std::max(run.largestRecord, record.storedSize);
        if (run.length >= BlockSize() && !closeRun()) return false;
    }
    return closeRun();
}

// Cuts a block's stream into its records, which follow one another without gaps, and merges each as it is complete.
bool DownloadingFile::MergeGroupEntries(DownloadBlock& block, Bytes data) {
    for (; block.m_nextRecord < block.m_extent.endRecord; ++block.m_nextRecord) {
        const PACKAGE_FILE_INDEX record = (*m_directory)[block.m_nextRecord];
        if (record.storedSize == 0 && m_kind == Kind::kGroupInRanges) continue;  // the division has seen to it
        if (record.dataOffset != block.m_streamPosition || record.storedSize > block.m_entry.size()) return false;

        const Bytes piece = TakeFront(data, record.storedSize - block.m_entryFill);
        std::copy(piece.begin(), piece.end(), block.m_entry.begin() + block.m_entryFill);
        block.m_entryFill += static_cast<uint32_t>(piece.size());
        if (block.m_entryFill < record.storedSize) return true;

        if (!MergeRecord(record, block.m_entry.Span().first(record.storedSize))) return false;
        block.m_streamPosition += record.storedSize;
        block.m_entryFill = 0;
    }
    return data.empty();
}

bool DownloadingFile::MergeRecord(const PACKAGE_FILE_INDEX& record, Bytes stored) {
    // A group's own record would mark it as current before its members are here.
    const bool isGroupItself = m_request.isGroup && record.id == m_request.id;
    return record.MatchesContent(stored) && (isGroupItself || m_owner.MergeFile(record, stored));
}

}  // namespace FileSystem
