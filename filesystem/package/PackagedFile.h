// The readers of packaged files. Each is released before the package that it reads from.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "filesystem/package/PackageFile.h"
#include "filesystem/package/StoredForm.h"
#include "filesystem/stream/LocalFile.h"
#include "filesystem/support/Thread.h"

namespace FileSystem {

// Reads a content that lies whole in a `Holder`, which it keeps.
template <class Holder>
class HeldFile final : public LocalFile<HeldFile<Holder>> {
public:
    HeldFile(IMemoryAllocator& allocator, Holder&& holder, Bytes content)
        : LocalFile<HeldFile>(allocator), m_holder(std::move(holder)), m_content(content) {}

    uint32_t Read(void* buffer, uint32_t count) override { return this->m_cursor.Read(m_content, buffer, count); }
    uint32_t GetSize() override { return static_cast<uint32_t>(m_content.size()); }
    const void* GetBuffer() override { return m_content.data(); }
    bool IsInMemory() override { return std::is_same_v<Holder, Buffer>; }
    bool IsPackageOnly() override { return true; }

private:
    const Holder m_holder;
    const Bytes m_content;
};

// For a content that had to be unscrambled or uncompressed, and for one that is read straight from the package.
using MemoryFile = HeldFile<Buffer>;
using PackagedFile = HeldFile<View>;

// Reads a large plain content, and maps only what each read needs.
class UnCompressPackagedFile final : public LocalFile<UnCompressPackagedFile> {
public:
    UnCompressPackagedFile(IMemoryAllocator& allocator, const PackageFile& package, uint32_t offset, uint32_t size)
        : LocalFile(allocator), m_package(package), m_offset(offset), m_size(size) {}

    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t GetSize() override { return m_size; }
    // Copies the whole content on the first call that succeeds.
    const void* GetBuffer() override;
    bool IsInMemory() override { return false; }
    bool IsPackageOnly() override { return true; }

private:
    bool CopyOut(uint32_t position, uint32_t count, void* destination) const;

    const PackageFile& m_package;
    const uint32_t m_offset;
    const uint32_t m_size;
    Buffer m_buffer;
};

// Undoes any stored form on a thread of its own. The content becomes available all at once.
class AsynchronismReadPackagedFile final : public LoadingFile<AsynchronismReadPackagedFile> {
public:
    AsynchronismReadPackagedFile(IMemoryAllocator& allocator, LogManager& log, const PackageFile& package,
                                 uint32_t dataOffset, uint32_t storedSize, const StoredForm& form);
    ~AsynchronismReadPackagedFile() override;

    bool Seek(int32_t offset, int origin) override { return m_cursor.Seek(offset, origin, GetAvailableSize()); }
    uint32_t GetSize() override { return m_form.originalSize; }
    uint32_t GetDownloadSize() override { return m_form.originalSize; }
    bool IsInMemory() override { return IsLoaded() && m_buffer; }
    bool IsPackageOnly() override { return !m_form.checkOut; }

private:
    void ThreadProc();
    std::optional<Bytes> LoadContent();

    LogManager& m_log;
    const PackageFile& m_package;
    const uint32_t m_dataOffset;
    const uint32_t m_storedSize;
    const StoredForm m_form;

    // One of them holds the content. Both are the thread's until it reports.
    View m_view;
    Buffer m_buffer;

    std::atomic<bool> m_stop = false;
    Thread m_thread;
};

}  // namespace FileSystem
