// Choosing the reader for a packaged file.
#include <algorithm>

#include "filesystem/package/PackageManager.h"
#include "filesystem/package/PackagedFile.h"

namespace FileSystem {
namespace {

constexpr const char* kOpenTag = "FileSystem::PackageManager::OpenReadFile";
// A plain content of this size or more is mapped piece by piece, as address space is scarce in a 32-bit browser, and a
// compressed one is unpacked only once it is read or its buffer is asked for.
constexpr uint32_t kLargeFileSize = 1 << 20;

constexpr const char* kNoView = "get file mapping buffer failed";
constexpr const char* kNoMemory = "malloc file buffer failed";

// The nullptr_t result converts to an empty handle, so a caller can log and return in one
// statement.
std::nullptr_t FailToOpen(Owner owner, FileId id, const char* reason) {
    owner.log.Log(kLogError, "%s when open read file %016llx.pak in package.", reason, id);
    return nullptr;
}

}  // namespace

// A few stored bytes may declare a content of hundreds of MB, so whoever opens a large packed content can judge its
// size before that size is spent. A try to unpack it that memory or address space kept from succeeding is made again
// at the next call; one that found the stored bytes damaged is not.
class PackageManager::LargePackedFile final : public LocalFile<LargePackedFile> {
public:
    LargePackedFile(IMemoryAllocator& allocator, const PackageManager& manager, FileId id,
                    const FILE_POSITION& position)
        : LocalFile(allocator), m_manager(manager), m_id(id), m_position(position) {}

    uint32_t Read(void* buffer, uint32_t count) override {
        // These tests come before Content, so a read of nothing or one at the end does not unpack
        // the file.
        if (!buffer || count == 0 || Tell() >= GetSize()) return 0;
        return m_cursor.Read(Content(), buffer, count);
    }
    // Taken from the index entry, so a caller learns the size without any unpacking.
    uint32_t GetSize() override { return m_position.originalSize; }
    const void* GetBuffer() override { return Content().data(); }
    bool IsInMemory() override { return static_cast<bool>(m_whole); }
    // True before the first try as well, since nothing has failed yet. A failed try turns it
    // false, and a later successful one turns it true again.
    bool IsLoaded() override { return !m_hasFailed; }
    bool IsLoadFailed() override { return m_hasFailed; }
    uint32_t GetAvailableSize() override { return m_hasFailed ? 0 : GetSize(); }
    bool IsPackageOnly() override { return true; }

private:
    Bytes Content() {
        // A content once unpacked is kept for later calls. After a shortage of memory both
        // conditions still hold and the next call tries again; after a bad header or body
        // m_isDamaged stops further tries.
        if (!m_whole && !m_isDamaged) {
            m_whole = m_manager.OpenWholeFile(m_id, m_position, &m_isDamaged);
            m_hasFailed = !m_whole;
        }
        if (!m_whole) return {};
        return {static_cast<const uint8_t*>(m_whole->GetBuffer()), m_whole->GetSize()};
    }

    // Used whenever the content is unpacked, possibly long after the open, so the reader must be
    // released before the manager's Exit.
    const PackageManager& m_manager;
    const FileId m_id;
    // A copy, so a later change of the index entry does not alter what this reader unpacks.
    const FILE_POSITION m_position;
    Handle<IReadFile> m_whole;
    bool m_hasFailed = false;
    bool m_isDamaged = false;
};

Handle<IReadFile> PackageManager::OpenReadFile(FileId id, bool async) const {
    return OpenReadFile(id, FindFile(id), async);
}

Handle<IReadFile> PackageManager::OpenReadFile(FileId id, const std::optional<IndexedFile>& file, bool async) const {
    if (!file) return FailToOpen(m_owner, id, "get no file information");
    const FILE_POSITION& position = file->m_position;
    if (position.IsRemoved()) return FailToOpen(m_owner, id, "file is removed");
    // This may load packages again and change the index, but position points into the caller's own
    // copy and stays as it was.
    if (!IsStillThere(id, *file)) return FailToOpen(m_owner, id, "check file content failed");

    const StoredForm form = position.Form(id);
    // Chosen before any test of size, so an empty or a large content also goes to the asynchronous
    // reader when async is set.
    if (async) {
        return NewReader<AsynchronismReadPackagedFile>(m_owner.allocator, kOpenTag, m_owner.log, *position.package,
                                                       position.dataOffset, position.storedSize, form);
    }
    if (form.originalSize == 0) return OpenEmptyFile(id);
    // A content of 1048576 bytes or more takes one of three ways: a plain one is read in pieces, a
    // compressed one is unpacked on demand, and one that is stored uncompressed but is not plain
    // falls through to OpenWholeFile. At 1048575 bytes each form is opened whole.
    if (form.originalSize >= kLargeFileSize) {
        if (form.IsPlain()) return OpenLargeFile(id, position);
        if (form.method != Compression::kStored) {
            return NewReader<LargePackedFile>(m_owner.allocator, kOpenTag, *this, id, position);
        }
    }
    return OpenWholeFile(id, position);
}

Handle<IReadFile> PackageManager::OpenEmptyFile(FileId id) const {
    Buffer buffer = NewTerminatedBuffer(m_owner.allocator, 0, kOpenTag);
    if (!buffer) return FailToOpen(m_owner, id, kNoMemory);
    // Taken while the buffer is still held here, as the next statement moves it into the reader.
    const Bytes content = buffer.Span();
    return NewReader<MemoryFile>(m_owner.allocator, kOpenTag, std::move(buffer), content);
}

Handle<IReadFile> PackageManager::OpenLargeFile(FileId id, const FILE_POSITION& position) const {
    const PackageFile& package = *position.package;
    if (!package.Contains(position.dataOffset, position.storedSize)) return FailToOpen(m_owner, id, kNoView);

    uint32_t headerSize = 0;
    // The content of a check-out entry follows its header, whose length varies, so the header has
    // to be parsed to find where the content starts. Only the front of the entry is mapped for
    // that, and no more than its stored size.
    if (position.IsCheckOut()) {
        const View start =
            package.MapRead(position.dataOffset, std::min(position.storedSize, CHECK_OUT_HEADER::kMaxSize));
        if (!start) return FailToOpen(m_owner, id, kNoView);
        const std::optional<CHECK_OUT_HEADER> header = CHECK_OUT_HEADER::Parse(ViewBytes(start));
        if (!header) return nullptr;
        headerSize = header->Size();
    }
    // Header and content together must fit in the stored bytes: a header of 40 bytes and a content
    // of 2000000 need at least 2000040. Otherwise the reader would run past the entry.
    if (!RangeFits(headerSize, position.originalSize, position.storedSize)) return nullptr;
    return NewReader<UnCompressPackagedFile>(m_owner.allocator, kOpenTag, package, position.dataOffset + headerSize,
                                             position.originalSize);
}

Handle<IReadFile> PackageManager::OpenWholeFile(FileId id, const FILE_POSITION& position, bool* isDamaged) const {
    // Not const, because the view may be handed on to the reader at the end.
    View stored = position.MapStoredBytes();
    if (!stored) return FailToOpen(m_owner, id, kNoView);

    Unpacker unpacker(m_owner, position.Form(id), ViewBytes(stored), kOpenTag);
    const Unpacker::Result result = unpacker.Unpack();
    // Not reached when the mapping fails, which leaves the caller's flag as it was.
    // LargePackedFile therefore tries again after a failed mapping, as it does after kOutOfMemory.
    if (isDamaged) *isDamaged = result == Unpacker::Result::kBadHeader || result == Unpacker::Result::kBadBody;
    switch (result) {
        case Unpacker::Result::kOutOfMemory:
            return FailToOpen(m_owner, id, kNoMemory);
        case Unpacker::Result::kBadHeader:
            return nullptr;
        case Unpacker::Result::kBadBody:
            return FailToOpen(m_owner, id, "uncompress failed");
        case Unpacker::Result::kOk:
            break;
    }
    // An unpacker that owns its bytes gives its buffer to the reader, and the mapping ends with
    // this call. Otherwise the body lies in the mapped view, which must move into the reader to
    // stay valid as long as the reader does.
    if (unpacker.OwnsBytes()) {
        return NewReader<MemoryFile>(m_owner.allocator, kOpenTag, unpacker.TakeBuffer(), unpacker.Body());
    }
    return NewReader<PackagedFile>(m_owner.allocator, kOpenTag, std::move(stored), unpacker.Body());
}

}  // namespace FileSystem
