// The names under which a host lets downloaded check-out entries reach the disk.
#pragma once

#include <string_view>

#include "filesystem/package/FileLinkManager.h"
#include "filesystem/support/Memory.h"

namespace FileSystem {

class CheckOutNames {
public:
    explicit CheckOutNames(IMemoryAllocator& allocator) : m_allocator(allocator) {}

    // `names` ends with a null pointer; a null list lets every name through.
    bool Assign(const char* const* names);
    bool AllowsAll() const { return !m_names; }
    // Whether the entry of `id` may be written at `path`: the path is one of the names, and that name leads to `id`.
    bool Allows(FileId id, std::string_view path, const FileLinkManager& links) const;

private:
    IMemoryAllocator& m_allocator;
    Array<char> m_names;  // each ended by a zero byte
};

}  // namespace FileSystem
