#pragma once

#include <cstdint>
#include <string_view>

#include "filesystem/support/Bytes.h"
#include "filesystem/support/Owner.h"
#include "filesystem/support/String.h"

namespace FileSystem {

// Whether a relative path names a file inside the folder that it is appended to, however Windows reads it.
bool StaysInsideFolder(std::string_view path);

// The copy on disk of one check-out entry.
class CheckOutFile {
public:
    // `folder` is empty or ends in a separator, and outlives the object.
    CheckOutFile(Owner owner, std::string_view folder) : m_owner(owner), m_folder(folder), m_path(owner.allocator) {}

    // Comes first, and must succeed. The path is a server's: one that leaves the folder is refused and logged.
    bool SetPath(FileId id, std::string_view relativePath);

    bool IsCurrent(uint32_t size, uint32_t crc) const;
    // Replaces whatever is at the path, and logs why it cannot. It leaves no part of a file behind.
    bool WriteUnpackagedFile(Bytes content, uint32_t attributes, uint64_t time) const;

private:
    bool MoveToRemovedFiles() const;

    const Owner m_owner;
    const std::string_view m_folder;
    String<260> m_path;
};

}  // namespace FileSystem
