#include "filesystem/package/PackagedFile.h"

#include <cstring>

namespace FileSystem {

// ---- UnCompressPackagedFile ----

uint32_t UnCompressPackagedFile::Read(void* buffer, uint32_t count) {
    if (m_buffer) return m_cursor.Read(m_buffer.Span(), buffer, count);
    count = m_cursor.Readable(count, m_size);
    if (!buffer || !CopyOut(m_cursor.Tell(), count, buffer)) return 0;
    m_cursor.Advance(count);
    return count;
}

const void* UnCompressPackagedFile::GetBuffer() {
    if (!m_buffer) {
        Buffer buffer = NewTerminatedBuffer(m_allocator, m_size, "FileSystem::UnCompressPackagedFile::GetBuffer");
        if (buffer && CopyOut(0, m_size, buffer.data())) m_buffer = std::move(buffer);
    }
    return m_buffer.data();
}

bool UnCompressPackagedFile::CopyOut(uint32_t position, uint32_t count, void* destination) const {
    const View view = m_package.MapRead(uint64_t{m_offset} + position, count);
    if (view) std::memcpy(destination, view->GetData(), count);
    return view != nullptr;
}

// ---- AsynchronismReadPackagedFile ----

AsynchronismReadPackagedFile::AsynchronismReadPackagedFile(IMemoryAllocator& allocator, LogManager& log,
                                                           const PackageFile& package, uint32_t dataOffset,
                                                           uint32_t storedSize, const StoredForm& form)
    : LoadingFile(allocator),
      m_log(log),
      m_package(package),
      m_dataOffset(dataOffset),
      m_storedSize(storedSize),
      m_form(form) {
    if (!m_thread.Start<&AsynchronismReadPackagedFile::ThreadProc>(*this)) Report(Status::kFailed, {});
}

AsynchronismReadPackagedFile::~AsynchronismReadPackagedFile() {
    m_stop = true;
    m_thread.Wait();
}

void AsynchronismReadPackagedFile::ThreadProc() {
    if (m_stop) return;
    const std::optional<Bytes> content = LoadContent();
    Report(content ? Status::kLoaded : Status::kFailed, content.value_or(Bytes()));
}

std::optional<Bytes> AsynchronismReadPackagedFile::LoadContent() {
    constexpr const char* kTag = "FileSystem::AsynchronismReadPackagedFile::ThreadProc";
    if (m_form.originalSize == 0) {
        m_buffer = NewTerminatedBuffer(m_allocator, 0, kTag);
        if (!m_buffer) return std::nullopt;
        return m_buffer.Span();
    }

    View stored = m_package.MapRead(m_dataOffset, m_storedSize);
    if (!stored) return std::nullopt;
    Unpacker unpacker({m_allocator, m_log}, m_form, ViewBytes(stored), kTag);
    if (unpacker.Unpack() != Unpacker::Result::kOk || !unpacker.HasOriginalSize()) return std::nullopt;
    m_buffer = unpacker.TakeBuffer();
    if (!m_buffer) m_view = std::move(stored);
    return unpacker.Body();
}

}  // namespace FileSystem
