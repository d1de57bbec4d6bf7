// Files on disk. In a path both "/" and "\" separate levels, on every platform. No child process inherits
// what is opened here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace FileSystem::Platform {

// The system's code for this thread's last failure, for log lines.
uint32_t LastError();
// The system's code for a file that cannot be mapped at its length: one that is empty, or that a view's offset cannot
// reach the end of.
uint32_t LengthError(uint64_t length);

// Whether the byte begins a double-byte character in the system's code page.
bool IsLeadByte(char byte);

bool PathExists(const char* path);
// Something other than a folder is there.
bool IsFile(const char* path);
// Whether the code says that the system refuses a path for its name or its length, or, on POSIX, because one of its
// levels is not a folder. Windows does not tell that last case apart from a missing folder.
bool IsRefusedPath(uint32_t error);
// One level only.
bool MakeDirectory(const char* path);
bool RemoveFile(const char* path);
// Fails when `to` exists.
bool RenameFile(const char* from, const char* to);
// Windows attributes, then a FILETIME for all of the file's times, as far as the system allows.
void SetAttributesAndTime(const char* path, uint32_t attributes, uint64_t time);

// A buffered file. Every operation fails while it is not open.
class Stream {
public:
    enum class Mode { kRead, kWrite, kAppend };

    Stream() = default;
    Stream(const char* path, Mode mode);

    bool IsOpen() const { return m_file != nullptr; }
    void Close() { m_file.reset(); }

    // Both return the number of bytes moved.
    uint32_t Read(void* buffer, uint32_t count);
    uint32_t Write(const void* buffer, uint32_t count);
    bool Flush();

    // `origin` is a SeekOrigin.
    bool Seek(int32_t offset, int origin);
    // Both give nothing for a figure of 2 GiB or more. Size keeps the position.
    std::optional<uint32_t> Tell();
    std::optional<uint32_t> Size();

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    static std::FILE* Open(const char* path, Mode mode);

    std::unique_ptr<std::FILE, Closer> m_file;
};

// An unbuffered file that can be mapped. Others may open it meanwhile, but Windows lets nobody rename or remove it.
class MappableFile {
public:
    enum class Mode {
        kRead,
        kReadWrite,
        kDraft,  // made if it is missing, and can be renamed or removed by whoever holds its lock
    };

    MappableFile(const char* path, Mode mode);
    // The file that `descriptor` has open, whatever lies at its path by now. The descriptor is not closed with this
    // object, and must outlive it.
    static MappableFile Borrow(int descriptor) { return MappableFile(descriptor, false); }
    MappableFile(MappableFile&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1)),
          m_isOwner(other.m_isOwner),
          m_section(std::exchange(other.m_section, nullptr)) {}
    ~MappableFile();

    bool IsOpen() const { return m_descriptor >= 0; }
    int Descriptor() const { return m_descriptor; }
    // Whether `path` still leads to this very file.
    bool IsAt(const char* path) const;

    // Returns the file's length.
    std::optional<uint64_t> SeekToEnd();
    // Cuts the file to no bytes.
    bool Empty();
    bool Write(const void* data, uint32_t size);

    // Once, before the first Map.
    bool PrepareMapping(uint32_t size, bool writable);
    // `offset` is a multiple of MappingGranularity(). Null on failure.
    void* Map(uint32_t offset, uint32_t length, bool read, bool write) const;

private:
    MappableFile(int descriptor, bool isOwner) : m_descriptor(descriptor), m_isOwner(isOwner) {}

    int m_descriptor = -1;
    bool m_isOwner = true;
    void* m_section = nullptr;  // Windows' file-mapping object
};

uint32_t MappingGranularity();
bool FlushView(void* base, uint32_t length);
void UnmapView(void* base, uint32_t length);

// An exclusive lock among all opened descriptors of one file, in any process; it ends with its holder.
// On Windows it covers the file's first four bytes. Locking waits without a time-out.
bool LockDescriptor(int descriptor);
bool UnlockDescriptor(int descriptor);

}  // namespace FileSystem::Platform
