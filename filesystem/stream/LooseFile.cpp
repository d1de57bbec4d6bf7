/*
 * Opens files that lie directly on the disk and hands them out as readers or writers. Both open
 * functions first try a Stream, give null if there is no path or it does not open, and otherwise
 * move the stream into a new object. The plain reader works on the stream until GetBuffer is
 * called, and from memory afterwards. The asynchronous one leaves the stream to its own thread,
 * which fills a buffer and reports the growing front part through LoadingFile, whose lock stands
 * between that thread and the callers.
 */
#include "filesystem/stream/LooseFile.h"

#include <algorithm>
#include <atomic>

#include "filesystem/platform/Clock.h"
#include "filesystem/platform/File.h"
#include "filesystem/stream/LocalFile.h"
#include "filesystem/support/Thread.h"

namespace FileSystem {
namespace {

using Platform::Stream;

// Reads from the disk until GetBuffer has brought the whole file into memory.
class UnPackagedFile final : public LocalFile<UnPackagedFile> {
public:
    UnPackagedFile(IMemoryAllocator& allocator, Stream&& stream, uint32_t size)
        : LocalFile(allocator), m_stream(std::move(stream)), m_size(size) {}

    uint32_t Read(void* buffer, uint32_t count) override {
        // The stream is closed once the buffer exists, so Read, Seek and Tell all choose their
        // source by m_buffer.
        if (m_buffer) return m_cursor.Read(m_buffer.Span(), buffer, count);
        return buffer ? m_stream.Read(buffer, count) : 0;
    }

    bool Seek(int32_t offset, int origin) override {
        return m_buffer ? LocalFile::Seek(offset, origin) : m_stream.Seek(offset, origin);
    }

    uint32_t Tell() override { return m_buffer ? m_cursor.Tell() : m_stream.Tell().value_or(0); }
    uint32_t GetSize() override { return m_size; }
    bool IsInMemory() override { return true; }
    bool IsPackageOnly() override { return false; }

    const void* GetBuffer() override {
        // A failed load leaves m_buffer unset and the stream in use, so the next call tries again.
        if (!m_buffer) LoadWhole();
        return m_buffer.data();
    }

private:
    void LoadWhole() {
        Buffer buffer = NewTerminatedBuffer(m_allocator, m_size, "FileSystem::UnPackagedFile::GetBuffer");
        if (!buffer) return;
        // Taken before the seek, while Tell still asks the stream. A caller that has read 100
        // bytes finds itself at 100 afterwards, whether the loading succeeds or not.
        const uint32_t position = Tell();
        // The size dates from the opening, so a file that has shrunk since then fails here.
        if (!m_stream.Seek(0, kSeekStart) || m_stream.Read(buffer.data(), m_size) != m_size) {
            m_stream.Seek(static_cast<int32_t>(position), kSeekStart);
            return;
        }
        m_stream.Close();
        m_buffer = std::move(buffer);
        m_cursor = ReadCursor(position);
    }

    Stream m_stream;
    const uint32_t m_size;
    Buffer m_buffer;
};

// Brings the file into memory on a thread of its own, at a pace that leaves the disk to the host.
class AsynchronismReadUnPackagedFile final : public LoadingFile<AsynchronismReadUnPackagedFile> {
public:
    AsynchronismReadUnPackagedFile(IMemoryAllocator& allocator, Stream&& stream)
        : LoadingFile(allocator), m_stream(std::move(stream)) {
        // Started in the constructor's body, when all the members that the thread uses exist. If
        // it cannot start, the object remains usable and says that loading failed.
        if (m_thread.Start<&AsynchronismReadUnPackagedFile::ThreadProc>(*this)) return;
        m_stream.Close();
        Report(Status::kFailed, {});
    }

    ~AsynchronismReadUnPackagedFile() override {
        // The flag goes first, or the wait would last until the whole file is loaded. Without the
        // wait, the thread would go on using members that are being destroyed.
        m_stop = true;
        m_thread.Wait();
    }

    uint32_t GetSize() override { return m_size; }
    bool IsInMemory() override { return true; }
    bool IsPackageOnly() override { return false; }

private:
    static constexpr uint32_t kChunkSize = 1024;

    void ThreadProc() {
        uint32_t done = 0;
        const bool isLoaded = MakeBuffer() && ReadChunks(done);
        m_stream.Close();
        // Bytes that arrived before a failure or a stop stay readable. If there was no buffer,
        // `done` is still 0.
        Report(isLoaded ? Status::kLoaded : Status::kFailed, m_buffer.Span().first(done));
    }

    bool MakeBuffer() {
        const std::optional<uint32_t> size = m_stream.Size();
        if (!size || m_stop) return false;
        // Callers read this without the lock, hence the atomic. Until the thread gets here,
        // GetSize gives 0.
        m_size = *size;
        m_buffer = NewTerminatedBuffer(m_allocator, *size, "FileSystem::AsynchronismReadUnPackagedFile::ThreadProc");
        return static_cast<bool>(m_buffer);
    }

    bool ReadChunks(uint32_t& done) {
        while (!m_stop) {
            // A buffer of 2500 bytes is filled in steps of 1024, 1024 and 452, with a pause after
            // the first two only.
            const uint32_t asked = std::min(kChunkSize, m_buffer.size() - done);
            const uint32_t arrived = m_stream.Read(m_buffer.data() + done, asked);
            done += arrived;
            // A short read means an error or an early end of the file. `done` already includes
            // what came, so ThreadProc can still report it.
            if (arrived < asked) return false;
            if (done == m_buffer.size()) return true;
            // Reported only after the bytes are in place; later chunks go behind them and leave
            // them unchanged.
            Report(Status::kLoading, m_buffer.Span().first(done));
            Clock::Sleep(Clock::kPollMilliseconds);
        }
        return false;
    }

    // Both are the thread's.
    Stream m_stream;
    Buffer m_buffer;

    std::atomic<uint32_t> m_size = 0;
    std::atomic<bool> m_stop = false;
    // Declared last and so destroyed first, before the stream, buffer and flags that its thread
    // uses.
    Thread m_thread;
};

class WriteFile final : public IWriteFile {
public:
    WriteFile(IMemoryAllocator& allocator, Stream&& stream) : m_allocator(allocator), m_stream(std::move(stream)) {}

    uint32_t Write(const void* buffer, uint32_t count) override { return buffer ? m_stream.Write(buffer, count) : 0; }
    bool Seek(int32_t offset, int origin) override { return m_stream.Seek(offset, origin); }
    uint32_t Tell() override { return m_stream.Tell().value_or(0); }
    bool Flush() override { return m_stream.Flush(); }
    void Release() override { DeleteWithAllocator(this, m_allocator); }

private:
    IMemoryAllocator& m_allocator;
    Stream m_stream;
};

}  // namespace

Handle<IReadFile> OpenLooseReadFile(IMemoryAllocator& allocator, const char* path, bool async) {
    constexpr const char* kTag = "FileSystem::FileSystem::OpenExternFile";
    if (!path) return nullptr;
    Stream stream(path, Stream::Mode::kRead);
    if (!stream.IsOpen()) return nullptr;
    // The size is left to the thread. If it cannot be found, the caller still gets a reader and
    // learns of it from IsLoadFailed, whereas the plain reader below is refused at once.
    if (async) return NewReader<AsynchronismReadUnPackagedFile>(allocator, kTag, std::move(stream));
    const std::optional<uint32_t> size = stream.Size();
    return size ? NewReader<UnPackagedFile>(allocator, kTag, std::move(stream), *size) : nullptr;
}

Handle<IWriteFile> OpenLooseWriteFile(IMemoryAllocator& allocator, const char* path, bool append) {
    if (!path) return nullptr;
    // Appending keeps the present content; the other mode empties the file as it opens.
    Stream stream(path, append ? Stream::Mode::kAppend : Stream::Mode::kWrite);
    if (!stream.IsOpen()) return nullptr;
    return Handle<IWriteFile>(
        New<WriteFile>(allocator, "FileSystem::FileSystem::OpenWriteFile", allocator, std::move(stream)).release());
}

}  // namespace FileSystem
