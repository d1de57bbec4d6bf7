/*
 * Binary file access through C streams with 32-bit counts and positions; only Open differs between
 * the platforms, and on a stream that is not open these calls give 0, false or no value.
 */
#include <limits>

#include "filesystem/IFileSystem.h"
#include "filesystem/platform/File.h"

namespace FileSystem::Platform {

// Seek hands `origin` to fseek unchanged, so the values have to agree.
static_assert(kSeekStart == SEEK_SET && kSeekCurrent == SEEK_CUR && kSeekEnd == SEEK_END);

Stream::Stream(const char* path, Mode mode) : m_file(Open(path, mode)) {}

uint32_t Stream::Read(void* buffer, uint32_t count) {
    return IsOpen() ? static_cast<uint32_t>(std::fread(buffer, 1, count, m_file.get())) : 0;
}

uint32_t Stream::Write(const void* buffer, uint32_t count) {
    return IsOpen() ? static_cast<uint32_t>(std::fwrite(buffer, 1, count, m_file.get())) : 0;
}

bool Stream::Flush() {
    return IsOpen() && std::fflush(m_file.get()) == 0;
}

bool Stream::Seek(int32_t offset, int origin) {
    return IsOpen() && origin >= kSeekStart && origin <= kSeekEnd && std::fseek(m_file.get(), offset, origin) == 0;
}

std::optional<uint32_t> Stream::Tell() {
    const int64_t position = IsOpen() ? std::ftell(m_file.get()) : -1;
    // Seek takes a signed offset, so a position above 2'147'483'647 could not be returned to.
    if (position < 0 || position > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(position);
}

std::optional<uint32_t> Stream::Size() {
    const std::optional<uint32_t> position = Tell();
    if (!position || !Seek(0, kSeekEnd)) return std::nullopt;
    const std::optional<uint32_t> size = Tell();
    // Puts the position back even when the end lay too far out to be told.
    if (!Seek(static_cast<int32_t>(*position), kSeekStart)) return std::nullopt;
    return size;
}

}  // namespace FileSystem::Platform
