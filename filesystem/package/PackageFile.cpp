#include "filesystem/package/PackageFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "filesystem/support/FileName.h"

namespace FileSystem {
namespace {

// A flush only hurries the bytes to the disk: their space was taken when the file was made, and every process sees
// them already. So its result decides nothing. No bytes need no view.
void WriteThrough(const View& view, Bytes bytes) {
    if (bytes.empty()) return;
    std::memcpy(view->GetData(), bytes.data(), bytes.size());
    view->Flush();
}

}  // namespace

// A private copy of one record of the package, and the view through which it is written back. Once it is mapped,
// nothing about it can fail.
template <class Record>
class PackageFile::Mapped : public Record {
public:
    bool Map(const PackageFile& package, uint64_t offset, bool write) {
        m_view = package.MapRange(offset, sizeof(Record), write);
        m_offset = static_cast<uint32_t>(offset);
        return m_view && Read();
    }

    uint32_t Offset() const { return m_offset; }

    bool Read() { return ByteReader(ViewBytes(m_view)).Read(static_cast<Record&>(*this)); }

    void Write() { Write(*this); }
    void Write(const Record& record) {
        Record& value = *this;
        value = Sealed(record);
        WriteThrough(m_view, BytesOf(value));
    }

private:
    View m_view;
    uint32_t m_offset = 0;
};

// The good entries of a load, which go to the index in order of id. The path through the index to each is then
// mostly the path to the one before, which the cache still holds, where in the order of the slots every path through
// a large index is a walk through memory. Each batch keeps the views of its blocks, so that it needs only an id and
// an offset of each entry. Where memory is short, the batches are smaller, or an entry goes at once.
class PackageFile::Reports {
public:
    explicit Reports(PackageFile& package) : m_package(package) {}

    // The view of a block's slots, which is kept until its entries are in. Null when it cannot be mapped.
    const View& Keep(uint32_t offset, uint32_t size) {
        if (m_blockCount == kBlocksPerBatch) {
            Flush();
            m_blocks = {};
            m_blockCount = 0;
        }
        Block& block = m_blocks[m_blockCount];
        block = {offset, m_package.MapRead(offset, size)};
        m_blockCount += block.slots != nullptr;
        return block.slots;
    }

    // False when the index has no room for an entry, or for one that went before.
    bool Add(uint32_t offset, const PACKAGE_FILE_INDEX& entry) {
        if (m_count == m_slots.size() && !Grow() && (!Flush() || m_slots.size() == 0)) {
            return m_isFlushed && m_package.m_index.SetFilePosition(m_package, offset, entry);
        }
        m_slots[m_count++] = {entry.id, offset};
        return m_isFlushed;
    }

    // False when the index has had no room for an entry; those before it in order of id are in.
    bool Flush() {
        const std::span<Slot> waiting = m_slots.Span().first(std::exchange(m_count, 0));
        std::ranges::sort(waiting, {}, [](const Slot& slot) { return std::pair(slot.id, slot.offset); });
        // Where the host's mapping has no cross-process lock, a slot may have been written since it was read.
        const auto report = [&](const Slot& slot) {
            const PACKAGE_FILE_INDEX entry = EntryAt(slot.offset);
            return !entry.IsGood() || m_package.m_index.SetFilePosition(m_package, slot.offset, entry);
        };
        m_isFlushed = m_isFlushed && std::ranges::all_of(waiting, report);
        return m_isFlushed;
    }

private:
    struct Block {
        uint32_t offset;
        View slots;
    };
    struct Slot {
        FileId id;
        uint32_t offset;
    };

    static constexpr uint32_t kBlocksPerBatch = 16;
    static constexpr uint32_t kFirstBatch = 256;
    // 256 KiB, which sixteen blocks as this system writes them fill. Another writer's blocks may be larger.
    static constexpr uint32_t kLargestBatch = 1 << 14;

    bool Grow() {
        if (m_slots.size() >= kLargestBatch) return false;
        Array<Slot> larger(m_package.m_owner.allocator, std::max(kFirstBatch, 2 * m_slots.size()),
                           {"FileSystem::PackageFile::LoadFileList", 1153});
        if (!larger) return false;
        std::copy_n(m_slots.begin(), m_count, larger.begin());
        m_slots = std::move(larger);
        return true;
    }

    // Blocks lie in the order of their offsets.
    PACKAGE_FILE_INDEX EntryAt(uint32_t offset) const {
        const Block* block = m_blocks.data();
        while (block + 1 < m_blocks.data() + m_blockCount && block[1].offset <= offset) ++block;
        PACKAGE_FILE_INDEX entry;
        ByteReader(ViewBytes(block->slots).subspan(offset - block->offset)).Read(entry);
        return entry;
    }

    PackageFile& m_package;
    std::array<Block, kBlocksPerBatch> m_blocks;
    uint32_t m_blockCount = 0;
    Array<Slot> m_slots;
    uint32_t m_count = 0;
    bool m_isFlushed = true;  // no entry of an earlier batch has failed
};

bool PackageFile::Attach(const char* path, Handle<IFileMapping> mapping, bool writable) {
    if (!mapping || !m_path.Assign(path)) return false;
    m_pathId = HashFileName(path);
    m_firstMapping.size = mapping->GetSize();
    m_firstMapping.file = std::move(mapping);
    m_writable = writable;
    m_header = MapRead(0, sizeof(PACKAGE_FILE_HEADER));
    return m_header || Size() < sizeof(PACKAGE_FILE_HEADER);
}

bool PackageFile::HasChangedSince(int64_t counter) const {
    PACKAGE_FILE_HEADER header;
    return m_header && ByteReader(ViewBytes(m_header)).Read(header) && header.changeCounter != counter;
}

// The range is checked here, as a host's mapping may take it on trust.
View PackageFile::MapRange(uint64_t offset, uint64_t size, bool write) const {
    const Mapping& mapping = Current();
    if (size == 0 || !RangeFits(offset, size, mapping.size)) return nullptr;
    View view(mapping.file->MapView(static_cast<uint32_t>(offset), static_cast<uint32_t>(size), true, write));
    if (view && (!view->GetData() || view->GetSize() != size)) return nullptr;
    return view;
}

// ---- Loading and repair ----

bool PackageFile::Load() {
    MutexLock own(m_lock);
    FileLock lock(Descriptor());
    return lock.Lock() && LoadUnderLock();
}

bool PackageFile::LoadUnderLock() {
    Header header;
    return Size() > sizeof(PACKAGE_FILE_HEADER) && header.Map(*this, 0, m_writable) && !Reload(header);
}

// A repair, by any process, frees rooms that the index still points to. Once those positions are gone, entries that
// they have hidden can take their place.
PackageFile::EarlyResult PackageFile::Reload(Header& header) {
    m_counterSeen = kUnseen;
    m_checkedSinceLoad = 0;
    const bool isFirst = m_loadNumber == 0;
    if (!isFirst) m_index.MarkUnreported(*this);
    EarlyResult result = LoadFileList(header);
    if (!result && !isFirst && m_index.ForgetUnreported(*this)) result = LoadFileList(header);
    if (!result) m_counterSeen = header.changeCounter;
    // Damage is there to stay until somebody writes, but a shortage may be over by the next catch-up.
    if (result != WriteResult::kFailed) m_counterTried = header.changeCounter;
    return result;
}

PackageFile::EarlyResult PackageFile::LoadFileList(Header& header) {
    ++m_loadNumber;
    m_takenEnd = 0;
    m_openBlock = kFirstBlockOffset;

    if (const EarlyResult result = FollowGrowth(header)) return result;
    if (!header.IsGood(Size())) {
        m_owner.log.Log(kLogInformation, "Package file \"%s\" is dirty.", Path());
        return Format(header);
    }
    // A load that ends early keeps what it has read, as a cut chain keeps the blocks before the cut.
    Reports reports(*this);
    const EarlyResult result = ReadBlocks(header, reports);
    const bool isIndexed = reports.Flush();
    return result || isIndexed ? result : WriteResult::kFailed;
}

PackageFile::EarlyResult PackageFile::ReadBlocks(Header& header, Reports& reports) {
    uint32_t previous = 0;
    uint64_t previousEnd = 0;
    for (uint32_t offset = kFirstBlockOffset; offset != 0;) {
        Block block;
        if (!Contains(offset, sizeof(PACKAGE_FILE_INDEX_ARRAY))) return WriteResult::kRefused;
        if (!block.Map(*this, offset, false)) return WriteResult::kFailed;
        // Blocks are only ever appended, so a link that leads back is damage. This also ends every loop.
        if (!block.IsGood() || offset < previousEnd) {
            m_owner.log.Log(kLogInformation, "Package file index array of \"%s\" is not correct.", Path());
            return previous == 0 ? Format(header) : CutChain(header, previous);
        }
        if (const EarlyResult result = ReadEntries(offset, block.count, reports)) return result;
        NoteTaken(SlotOffset(offset, block.capacity));
        previousEnd = SlotOffset(offset, block.count);
        previous = std::exchange(offset, block.next);
    }
    NoteTaken(header.usedSize);
    return std::nullopt;
}

PackageFile::EarlyResult PackageFile::ReadEntries(uint32_t blockOffset, uint32_t count, Reports& reports) {
    if (count == 0) return std::nullopt;
    if (SlotOffset(blockOffset, count) > Size()) return WriteResult::kRefused;
    auto offset = static_cast<uint32_t>(SlotOffset(blockOffset, 0));
    const View& slots = reports.Keep(offset, static_cast<uint32_t>(SlotOffset(blockOffset, count) - offset));
    if (!slots) return WriteResult::kFailed;

    ByteReader reader(ViewBytes(slots));
    for (PACKAGE_FILE_INDEX entry; reader.Read(entry); offset += sizeof entry) {
        if (!entry.IsGood()) {
            m_owner.log.Log(kLogInformation, "Package file index of \"%s\" is not correct.", Path());
            continue;
        }
        if (!reports.Add(offset, entry)) return WriteResult::kFailed;
        // The whole room counts, since a later version may fill it. One whose bytes lie outside the file holds nothing.
        if (Contains(entry.dataOffset, entry.storedSize)) {
            NoteTaken(uint64_t{entry.dataOffset} + std::max(entry.storedSize, entry.allocatedSize));
        }
    }
    return std::nullopt;
}

// Another process may have made the file longer, and taken space beyond the end that this one mapped. Only a used size
// beyond the end of the file itself is damage. A file that has grown out of reach is of no more use to this process
// than a full one, and is not mapped again.
PackageFile::EarlyResult PackageFile::FollowGrowth(const Header& header) {
    const bool isGoodButLong = !header.IsGood(Size()) && header.IsGood(UINT32_MAX);
    if (!isGoodButLong) return std::nullopt;
    if (m_isOutOfReach) return WriteResult::kRefused;
    bool mayPass = true;
    Handle<IFileMapping> file = m_index.MapAgain(*this, mayPass);
    m_isOutOfReach = !file && !mayPass;
    if (!file) return mayPass ? WriteResult::kFailed : WriteResult::kRefused;
    const uint32_t size = file->GetSize();
    if (size <= Size()) return std::nullopt;
    Owned<Mapping> longer = New<Mapping>(m_owner.allocator, {"FileSystem::PackageFile::FollowGrowth", 256});
    if (!longer) return WriteResult::kFailed;
    longer->file = std::move(file);
    longer->size = size;
    Mapping& last = *m_mapping.load();
    last.next = std::move(longer);
    m_mapping.store(last.next.get(), std::memory_order_release);
    return std::nullopt;
}

void PackageFile::NoteTaken(uint64_t end) {
    m_takenEnd = static_cast<uint32_t>(std::clamp<uint64_t>(end, m_takenEnd, Size()));
}

PackageFile::EarlyResult PackageFile::Format(Header& header) {
    if (!m_writable || Size() < kEmptyPackageSize) return WriteResult::kRefused;
    Block block;
    if (!block.Map(*this, kFirstBlockOffset, true)) return WriteResult::kFailed;
    // The block comes first: a good header over the old block would bring the old entries back.
    block.Write({});
    // Counting from 0 again, a refilled package could show another process the very counter that it saw last. The old
    // checksum lies far from that, and is 0 in a new file.
    header.Write({.changeCounter = header.crc, .usedSize = kEmptyPackageSize});
    m_takenEnd = kEmptyPackageSize;
    return std::nullopt;
}

PackageFile::EarlyResult PackageFile::CutChain(Header& header, uint32_t lastGoodOffset) {
    if (!m_writable) return std::nullopt;
    Block block;
    if (!block.Map(*this, lastGoodOffset, true)) return WriteResult::kFailed;
    block.next = 0;
    block.Write();
    header.usedSize = m_takenEnd;
    ++header.changeCounter;
    header.Write();
    return std::nullopt;
}

// ---- Writing ----

PackageFile::WriteResult PackageFile::AddFile(const PACKAGE_FILE_INDEX& entry, Bytes data) {
    if (!m_writable) return WriteResult::kRefused;
    MutexLock own(m_lock);
    FileLock lock(Descriptor());
    if (!lock.Lock()) {
        m_owner.log.Log(kLogWarning, "lock file \"%s\" failed.", Path());
        return WriteResult::kFailed;
    }
    if (Size() <= sizeof(PACKAGE_FILE_HEADER)) {
        m_owner.log.Log(kLogWarning, "file size is less than package file header when add package to of \"%s\".",
                        Path());
        return WriteResult::kRefused;
    }

    Header header;
    if (const EarlyResult result = BeginWrite(header, entry)) return *result;
    const std::optional<uint32_t> reserve = ChooseReserve(entry);
    if (!reserve) return WriteResult::kRefused;

    Block block;
    if (const EarlyResult result = FindOpenBlock(block)) return *result;
    if (block.count == block.capacity) {
        if (const EarlyResult result = AppendBlock(header, block, *reserve)) return *result;
    }

    Entry slot;
    if (!slot.Map(*this, SlotOffset(block.Offset(), block.count), true) ||
        !WriteInNewRoom(header, slot, entry, *reserve, data)) {
        return WriteResult::kFailed;
    }
    // Only this last write makes the entry count.
    ++block.count;
    block.Write();
    return Publish(header, slot);
}

PackageFile::WriteResult PackageFile::ReplaceFile(uint32_t entryOffset, const PACKAGE_FILE_INDEX& entry, Bytes data) {
    if (entryOffset == 0 || !m_writable || Size() <= sizeof(PACKAGE_FILE_HEADER)) return WriteResult::kRefused;
    MutexLock own(m_lock);
    FileLock lock(Descriptor());
    if (!lock.Lock()) return WriteResult::kFailed;

    Header header;
    if (const EarlyResult result = BeginWrite(header, entry)) return *result;
    // A repair leaves the bytes of the slots that it gives up as they were.
    if (!m_index.IsIndexedAt(entry.id, *this, entryOffset)) return WriteResult::kRefused;
    Entry slot;
    if (!slot.Map(*this, entryOffset, true)) return WriteResult::kFailed;
    if (slot.id != entry.id || !slot.IsGood()) return WriteResult::kRefused;

    // A room is always taken behind its slot. In one that covers the slot, the entry would overwrite its own bytes.
    const bool isRoomSound = slot.dataOffset >= uint64_t{entryOffset} + sizeof(PACKAGE_FILE_INDEX) &&
                             RangeFits(slot.dataOffset, slot.allocatedSize, m_takenEnd);
    if (isRoomSound && entry.storedSize <= slot.allocatedSize) {
        return WriteInOldRoom(header, slot, entry, data) ? Publish(header, slot) : WriteResult::kFailed;
    }
    const std::optional<uint32_t> reserve = ChooseReserve(entry);
    if (!reserve) return WriteResult::kRefused;
    return WriteInNewRoom(header, slot, entry, *reserve, data) ? Publish(header, slot) : WriteResult::kFailed;
}

// Maps the header, and catches up with what other processes have written.
PackageFile::EarlyResult PackageFile::BeginWrite(Header& header, const PACKAGE_FILE_INDEX& entry) {
    if (!header.Map(*this, 0, true)) return WriteResult::kFailed;
    if (const EarlyResult result = FollowGrowth(header)) return *result;
    // A new package whose first load has failed is still to be formatted.
    if (m_counterSeen != kUnseen && !CheckHeader(header)) return WriteResult::kRefused;
    if (m_counterSeen != header.changeCounter) {
        if (const EarlyResult result = Reload(header)) {
            m_owner.log.Log(kLogWarning, "Load file list of \"%s\" failed.", Path());
            return result;
        }
    }
    // A process that was killed while it appended a block has taken space without counting a change.
    NoteTaken(header.usedSize);
    if (m_index.HasVersionOf(entry)) return WriteResult::kStored;
    return std::nullopt;
}

bool PackageFile::CheckHeader(const Header& header) const {
    if (header.IsGood(Size())) return true;
    m_owner.log.Log(kLogWarning, "The package file header of \"%s\" is not correct.", Path());
    return false;
}

// The size of a new room: with the spare bytes that the entry asks for if they fit, else without.
std::optional<uint32_t> PackageFile::ChooseReserve(const PACKAGE_FILE_INDEX& entry) const {
    for (const uint32_t reserve : {std::max(entry.allocatedSize, entry.storedSize), entry.storedSize}) {
        if (Contains(m_takenEnd, reserve)) return reserve;
    }
    return std::nullopt;
}

// Maps the first block that has a free slot, or else the last. The walk goes on from where the last one ended, so an
// add costs the same however long the chain is.
PackageFile::EarlyResult PackageFile::FindOpenBlock(Block& block) {
    for (;; m_openBlock = block.next) {
        if (!Contains(m_openBlock, sizeof(PACKAGE_FILE_INDEX_ARRAY))) return WriteResult::kRefused;
        if (!block.Map(*this, m_openBlock, true)) return WriteResult::kFailed;
        if (!block.IsGood() || (block.next != 0 && block.next <= m_openBlock)) {
            m_owner.log.Log(kLogWarning, "The package file index array of \"%s\" is not correct.", Path());
            return WriteResult::kRefused;
        }
        if (block.count < block.capacity || block.next == 0) break;
    }
    if (block.count < block.capacity && SlotOffset(m_openBlock, block.count + 1) > m_takenEnd) {
        return WriteResult::kRefused;
    }
    return std::nullopt;
}

// `block` is the full last block, and becomes the new one.
PackageFile::EarlyResult PackageFile::AppendBlock(Header& header, Block& block, uint32_t reserve) {
    if (!Contains(m_takenEnd, uint64_t{kIndexBlockSize} + reserve)) return WriteResult::kRefused;
    Block appended;
    if (!appended.Map(*this, m_takenEnd, true)) return WriteResult::kFailed;

    m_takenEnd += kIndexBlockSize;
    header.usedSize = m_takenEnd;
    header.Write();
    appended.Write({});
    block.next = appended.Offset();
    block.Write();
    block = std::move(appended);
    return std::nullopt;
}

// The entry is written after the data and the header, so a kill in between leaves unused space, never a bad entry.
bool PackageFile::WriteInNewRoom(Header& header, Entry& slot, const PACKAGE_FILE_INDEX& entry, uint32_t reserve,
                                 Bytes data) {
    const View room = MapRange(m_takenEnd, data.size(), true);
    if (!room && !data.empty()) return false;
    PACKAGE_FILE_INDEX placed = entry;
    placed.dataOffset = m_takenEnd;
    placed.allocatedSize = reserve;

    WriteThrough(room, data);
    m_takenEnd += reserve;
    header.usedSize = m_takenEnd;
    m_counterSeen = m_counterTried = ++header.changeCounter;  // no room has changed, so readers need not be wary
    header.Write();
    slot.Write(placed);
    return true;
}

// While the old bytes are being overwritten the slot holds a removal of version 0. After a kill the file is then
// absent rather than wrong, and its next version still finds the slot and the room.
bool PackageFile::WriteInOldRoom(Header& header, Entry& slot, const PACKAGE_FILE_INDEX& entry, Bytes data) {
    const View room = MapRange(slot.dataOffset, data.size(), true);
    if (!room && !data.empty()) return false;
    PACKAGE_FILE_INDEX placed = entry;
    placed.dataOffset = slot.dataOffset;
    placed.allocatedSize = slot.allocatedSize;

    ++header.changeCounter;
    header.Write();
    if (room) {
        slot.Write({.id = placed.id,
                    .dataOffset = placed.dataOffset,
                    .allocatedSize = placed.allocatedSize,
                    .flags = kEntryRemoved});
        WriteThrough(room, data);
    }
    slot.Write(placed);
    return true;
}

// When the index cannot take the entry, the next write reloads it.
PackageFile::WriteResult PackageFile::Publish(const Header& header, const Entry& slot) {
    const bool isIndexed = m_index.SetFilePosition(*this, slot.Offset(), slot);
    m_counterSeen = isIndexed ? header.changeCounter : kUnseen;
    m_counterTried = header.changeCounter;
    return isIndexed ? WriteResult::kStored : WriteResult::kFailed;
}

}  // namespace FileSystem
