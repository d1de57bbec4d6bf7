// What the readers of packaged and of loose files share.
#pragma once

#include <cstdint>
#include <utility>

#include "filesystem/IFileSystem.h"
#include "filesystem/platform/Mutex.h"
#include "filesystem/stream/ReadCursor.h"
#include "filesystem/support/Memory.h"

namespace FileSystem {

// A reader of a file that needs no download, and that is loaded from the start unless `Reader` says otherwise.
template <class Reader>
class LocalFile : public IReadFile {
public:
    uint32_t Tell() override { return m_cursor.Tell(); }
    bool Seek(int32_t offset, int origin) override { return m_cursor.Seek(offset, origin, GetSize()); }

    bool IsLoading() override { return false; }
    bool IsLoaded() override { return true; }
    bool IsLoadFailed() override { return false; }
    uint32_t GetAvailableSize() override { return GetSize(); }

    bool IsDownloading() final { return false; }
    bool IsDownloadSucceeded() final { return true; }
    bool IsDownloadFailed() final { return false; }
    uint32_t GetDownloadedSize() final { return GetDownloadSize(); }
    uint32_t GetDownloadSize() override { return 0; }
    float GetDownloadSpeed() final { return 0; }
    uint16_t GetVersion() final { return 0; }

    void Release() final { DeleteWithAllocator(static_cast<Reader*>(this), m_allocator); }

protected:
    explicit LocalFile(IMemoryAllocator& allocator) : m_allocator(allocator) {}

    IMemoryAllocator& m_allocator;
    ReadCursor m_cursor;
};

// A reader whose content a thread of its own makes available. Bytes that are available never change or move.
template <class Reader>
class LoadingFile : public LocalFile<Reader> {
public:
    uint32_t Read(void* buffer, uint32_t count) final { return this->m_cursor.Read(Available(), buffer, count); }
    const void* GetBuffer() final { return Available().data(); }
    uint32_t GetAvailableSize() final { return static_cast<uint32_t>(Available().size()); }

    bool IsLoading() final { return GetStatus() == Status::kLoading; }
    bool IsLoaded() final { return GetStatus() == Status::kLoaded; }
    bool IsLoadFailed() final { return GetStatus() == Status::kFailed; }

protected:
    enum class Status { kLoading, kLoaded, kFailed };

    using LocalFile<Reader>::LocalFile;

    void Report(Status status, Bytes available) {
        MutexLock lock(m_lock);
        m_status = status;
        m_available = available;
    }

private:
    Status GetStatus() {
        MutexLock lock(m_lock);
        return m_status;
    }

    Bytes Available() {
        MutexLock lock(m_lock);
        return m_available;
    }

    Mutex m_lock;
    Status m_status GUARDED_BY(m_lock) = Status::kLoading;
    Bytes m_available GUARDED_BY(m_lock);
};

// A reader's constructor takes the allocator first. On failure the arguments are left untouched.
template <class Reader, class... Arguments>
Handle<IReadFile> NewReader(IMemoryAllocator& allocator, AllocationTag tag, Arguments&&... arguments) {
    return Handle<IReadFile>(New<Reader>(allocator, tag, allocator, std::forward<Arguments>(arguments)...).release());
}

}  // namespace FileSystem
