#pragma once

#include <cstdint>
#include <string_view>

#include "filesystem/support/Bytes.h"
#include "filesystem/support/Owner.h"
#include "filesystem/support/String.h"

namespace FileSystem {

// Whether a relative path names a file inside the folder that it is appended to, however Windows reads it.
bool StaysInsideFolder(std::string_view path);
// Of such a path: the name of what lies directly in the folder, as Windows reads it.
std::string_view FirstName(std::string_view path);

// The copy on disk of one check-out entry.
class CheckOutFile {
public:
    // `folder` is empty or ends in a separator, and outlives the object.
    CheckOutFile(Owner owner, std::string_view folder) : m_owner(owner), m_folder(folder), m_path(owner.allocator) {}

    // Comes first. False for want of memory.
    bool SetPath(std::string_view relativePath);
    const char* Path() const { return m_path.Text(); }
    std::string_view RelativePath() const { return m_path.View().substr(m_folder.size()); }
    // The path is a server's. Unless this holds, nothing below may be called.
    bool IsInsideFolder() const { return m_isInsideFolder; }

    bool IsCurrent(uint32_t size, uint32_t crc) const;
    // Replaces whatever is at the path, and logs why it cannot. It leaves no part of a file behind.
    bool WriteUnpackagedFile(Bytes content, uint32_t attributes, uint64_t time) const;

private:
    enum class Way { kClear, kBlocked, kNoMemory };

    Way MoveToRemovedFiles() const;

    const Owner m_owner;
    const std::string_view m_folder;
    String<260> m_path;
    bool m_isInsideFolder = false;
};

}  // namespace FileSystem
