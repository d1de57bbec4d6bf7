#include "filesystem/package/FileMapping.h"

#include <algorithm>
#include <limits>

#include "filesystem/package/Directories.h"
#include "filesystem/package/FileLock.h"
#include "filesystem/support/String.h"

namespace FileSystem {
namespace {

using Platform::MappableFile;

// Each lost round means that another process has given its own attempt up.
constexpr int kMaxCreationRounds = 100;

// Really writes them: a sparse file would meet a full disk later, inside a view, where that is a crash.
bool FillWithZeros(MappableFile& file, uint32_t size) {
    static uint8_t zeros[1 << 20];  // not const, so that it takes no room in the library's file
    if (!file.Empty()) return false;
    while (size > 0) {
        const uint32_t piece = std::min<uint32_t>(size, sizeof zeros);
        if (!file.Write(zeros, piece)) return false;
        size -= piece;
    }
    return true;
}

bool IsMappableSize(std::optional<uint64_t> size) {
    return size && *size > 0 && *size <= std::numeric_limits<int32_t>::max();
}

const char* ToText(bool value) {
    return value ? "true" : "false";
}

}  // namespace

// ---- FileMappingBuffer ----

FileMappingBuffer::FileMappingBuffer(FileMapping& mapping, void* base, uint32_t lead, uint32_t size)
    : m_mapping(mapping), m_base(base), m_lead(lead), m_size(size) {
    MutexLock lock(m_mapping.m_lock);
    m_mapping.m_views.PushFront(*this);
}

FileMappingBuffer::~FileMappingBuffer() {
    Platform::UnmapView(m_base, m_lead + m_size);
    MutexLock lock(m_mapping.m_lock);
    m_mapping.m_views.Remove(*this);
}

bool FileMappingBuffer::Flush() {
    return Platform::FlushView(m_base, m_lead + m_size);
}

void FileMappingBuffer::Release() {
    DeleteWithAllocator(this, m_mapping.m_owner.allocator);
}

// ---- FileMapping ----

FileMapping::FileMapping(Owner owner, MappableFile&& file, uint32_t size, bool writable)
    : m_owner(owner), m_file(std::move(file)), m_size(size), m_writable(writable) {}

FileMapping::~FileMapping() {
    while (FileMappingBuffer* view = NewestView()) view->Release();
}

FileMappingBuffer* FileMapping::NewestView() {
    MutexLock lock(m_lock);
    return m_views.First();
}

IFileMappingBuffer* FileMapping::MapView(uint32_t offset, uint32_t size, bool read, bool write) {
    if (write && !m_writable) return nullptr;
    if (offset >= m_size || !RangeFits(offset, size, m_size)) return nullptr;
    if (size == 0) size = m_size - offset;

    const uint32_t lead = offset % Platform::MappingGranularity();
    void* base = m_file.Map(offset - lead, lead + size, read, write);
    if (!base) {
        m_owner.log.Log(kLogWarning, "map view of file failed uOffset=%u, uSize=%u, bRead=%s, bWrite=%s, err=%u.",
                        offset, size, ToText(read), ToText(write), Platform::LastError());
        return nullptr;
    }
    auto view =
        New<FileMappingBuffer>(m_owner.allocator, {"FileSystem::FileMapping::MapView", 189}, *this, base, lead, size);
    if (!view) Platform::UnmapView(base, lead + size);
    return view.release();
}

void FileMapping::Release() {
    DeleteWithAllocator(this, m_owner.allocator);
}

// ---- FileMappingSystem ----

IFileMapping* FileMappingSystem::CreateFileMapping(const char* path, uint32_t size, bool write) {
    bool mayPass = true;
    return CreateFileMapping(path, size, write, mayPass);
}

IFileMapping* FileMappingSystem::CreateFileMapping(const char* path, uint32_t size, bool write, bool& mayPass) {
    mayPass = true;
    if (!path) return nullptr;
    if (!write || Platform::PathExists(path)) return MapExisting(path, write).release();
    return MapNew(path, size, mayPass).release();
}

bool FileMappingSystem::CanMap(const char* path, bool write) {
    MappableFile file(path, write ? MappableFile::Mode::kReadWrite : MappableFile::Mode::kRead);
    return file.IsOpen() && IsMappableSize(file.SeekToEnd());
}

IFileMapping* FileMappingSystem::MapAgain(const char* path, int descriptor, bool write, bool& mayPass) {
    mayPass = true;
    if (descriptor < 0) return nullptr;  // a host's mapping that has no file of its own
    return MapOpenFile(path, MappableFile::Borrow(descriptor), write, mayPass).release();
}

Owned<FileMapping> FileMappingSystem::MapExisting(const char* path, bool write) {
    MappableFile file(path, write ? MappableFile::Mode::kReadWrite : MappableFile::Mode::kRead);
    if (!file.IsOpen()) return Fail(path, "open file", Platform::LastError());
    bool mayPass = true;
    return MapOpenFile(path, std::move(file), write, mayPass);
}

Owned<FileMapping> FileMappingSystem::MapOpenFile(const char* path, MappableFile&& file, bool write, bool& mayPass) {
    const std::optional<uint64_t> end = file.SeekToEnd();
    if (!end) return Fail(path, "seek to file end", Platform::LastError());
    mayPass = IsMappableSize(end);
    if (!mayPass) return Fail(path, "get file size", Platform::LengthError(*end));

    const auto size = static_cast<uint32_t>(*end);
    if (!file.PrepareMapping(size, write)) return nullptr;
    return New<FileMapping>(m_owner.allocator, {"FileSystem::FileMappingSystem::CreateFileMappingW", 423}, m_owner,
                            std::move(file), size, write);
}

// Whoever holds the draft's lock creates the file. A creator that is killed leaves only the draft, which the next
// one takes over. The draft itself is never mapped: Windows would not remove it then.
//
// Once the draft is there, the place can hold a file, and whatever fails after that may pass: a full disk, or a
// scanner that holds the draft for a moment, so that it cannot be renamed.
Owned<FileMapping> FileMappingSystem::MapNew(const char* path, uint32_t size, bool& mayPass) {
    String<260> draftPath(m_owner.allocator);
    if (!draftPath.AppendAll({path, kDraftSuffix})) return nullptr;

    for (int round = 0; round < kMaxCreationRounds; ++round) {
        MappableFile draft(draftPath.Text(), MappableFile::Mode::kDraft);
        FileLock lock(draft.Descriptor());
        if (!draft.IsOpen() || !lock.Lock()) {
            const uint32_t error = Platform::LastError();
            // Windows refuses to open a draft while it is being removed, which a latecomer does once the file is there.
            if (Platform::PathExists(path)) return MapExisting(path, true);
            mayPass = draft.IsOpen() || !CannotHoldFile(m_owner.allocator, draftPath.Text(), error);
            return Fail(path, "open file", error);
        }

        // The holder before this one has renamed or removed the file that was waited for.
        const bool isStillDraft = draft.IsAt(draftPath.Text());
        if (Platform::PathExists(path)) {
            if (isStillDraft) Platform::RemoveFile(draftPath.Text());
            lock.Unlock();
            return MapExisting(path, true);
        }
        if (!isStillDraft) continue;

        const bool isMade = FillWithZeros(draft, size) && Platform::RenameFile(draftPath.Text(), path);
        if (!isMade) {
            Platform::RemoveFile(draftPath.Text());
            return nullptr;
        }
        lock.Unlock();
        Owned<FileMapping> mapping = MapExisting(path, true);
        if (!mapping) Platform::RemoveFile(path);  // which Windows refuses if another process has taken it up
        return mapping;
    }
    return nullptr;
}

std::nullptr_t FileMappingSystem::Fail(const char* path, const char* step, uint32_t error) {
    m_owner.log.Log(kLogWarning, "create file mapping of file %s failed when %s, err=%u.", path, step, error);
    return nullptr;
}

}  // namespace FileSystem
