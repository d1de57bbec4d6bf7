// The built-in mapping system. Mappings and views may be used from several threads at once.
#pragma once

#include "filesystem/IFileSystem.h"
#include "filesystem/platform/File.h"
#include "filesystem/platform/Mutex.h"
#include "filesystem/support/Bytes.h"
#include "filesystem/support/List.h"
#include "filesystem/support/Memory.h"
#include "filesystem/support/Owner.h"

namespace FileSystem {

// A view of any mapping, the host's included.
using View = Handle<IFileMappingBuffer>;

inline MutableBytes ViewBytes(const View& view) {
    return {static_cast<uint8_t*>(view->GetData()), view->GetSize()};
}

class FileMapping;

class FileMappingBuffer final : public IFileMappingBuffer, public ListNode<> {
public:
    // Takes over the `lead + size` bytes mapped at `base`, of which the last `size` were asked for.
    FileMappingBuffer(FileMapping& mapping, void* base, uint32_t lead, uint32_t size);
    ~FileMappingBuffer() override;

    uint32_t GetSize() override { return m_size; }
    void* GetData() override { return static_cast<uint8_t*>(m_base) + m_lead; }
    bool Flush() override;
    void Release() override;

private:
    FileMapping& m_mapping;
    void* const m_base;
    const uint32_t m_lead;
    const uint32_t m_size;
};

class FileMapping final : public IFileMapping {
public:
    FileMapping(Owner owner, Platform::MappableFile&& file, uint32_t size, bool writable);
    ~FileMapping() override;

    IFileMappingBuffer* MapView(uint32_t offset, uint32_t size, bool read, bool write) override;
    uint32_t GetSize() override { return m_size; }
    int GetFileDescriptor() override { return m_file.Descriptor(); }
    bool IsWritable() override { return m_writable; }
    void Release() override;

private:
    friend class FileMappingBuffer;

    FileMappingBuffer* NewestView();

    const Owner m_owner;
    const Platform::MappableFile m_file;
    const uint32_t m_size;
    const bool m_writable;

    Mutex m_lock;
    List<FileMappingBuffer> m_views GUARDED_BY(m_lock);
};

class FileMappingSystem final : public IFileMappingSystem {
public:
    // A new file is filled under its name plus this suffix, and then renamed.
    static constexpr std::string_view kDraftSuffix = ".new";

    explicit FileMappingSystem(Owner owner) : m_owner(owner) {}

    // Of several processes that ask for one missing file, one creates it and the others wait. The file appears at
    // `path` only at its full size, with its disk space taken.
    IFileMapping* CreateFileMapping(const char* path, uint32_t size, bool write) override;
    // The same. Where it fails, `mayPass` tells whether another try may succeed. It is false only where no file can be
    // made at the path: one of its folders is a file, a folder stands where the new file is filled (`path` and
    // kDraftSuffix), or the system refuses the path's name or length. A full disk, a shortage of descriptors or
    // memory, and a program that holds the new file for a moment all pass. For a file that is there it is true:
    // whether such a one is of use is for CanMap to say.
    IFileMapping* CreateFileMapping(const char* path, uint32_t size, bool write, bool& mayPass);
    // Maps the file that `descriptor` has open again, at its length now. The mapping borrows the descriptor, which must
    // outlive it. `path` names the file in messages. Where it fails, `mayPass` tells whether another try may succeed:
    // not for a file that has grown beyond what a mapping can reach.
    IFileMapping* MapAgain(const char* path, int descriptor, bool write, bool& mayPass);
    // Whether the file is there, and nothing but a shortage can keep it from being mapped so.
    static bool CanMap(const char* path, bool write);

private:
    Owned<FileMapping> MapExisting(const char* path, bool write);
    // `mayPass` is false where the file's length is one that no mapping can have.
    Owned<FileMapping> MapOpenFile(const char* path, Platform::MappableFile&& file, bool write, bool& mayPass);
    Owned<FileMapping> MapNew(const char* path, uint32_t size, bool& mayPass);
    std::nullptr_t Fail(const char* path, const char* step, uint32_t error);

    const Owner m_owner;
};

}  // namespace FileSystem
