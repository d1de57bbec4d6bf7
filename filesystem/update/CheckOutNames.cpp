#include "filesystem/update/CheckOutNames.h"

#include <algorithm>
#include <cstring>

#include "filesystem/support/FileName.h"

namespace FileSystem {

bool CheckOutNames::Assign(const char* const* names) {
    m_names = {};
    if (!names) return true;
    uint64_t size = 0;
    for (const char* const* name = names; *name; ++name) size += std::strlen(*name) + 1;
    m_names = Array<char>(m_allocator, size, "FileSystem::CheckOutNames::Assign");
    if (!m_names) return false;

    char* end = m_names.begin();
    for (const char* const* name = names; *name; ++name) end = std::copy_n(*name, std::strlen(*name) + 1, end);
    return true;
}

// A name that is the same as the path has the path's id.
bool CheckOutNames::Allows(FileId id, std::string_view path, const FileLinkManager& links) const {
    if (links.Resolve(HashFileName(path)) != id) return false;
    for (const char* name = m_names.begin(); name < m_names.end(); name += std::strlen(name) + 1) {
        if (IsSameName(path, name)) return true;
    }
    return false;
}

}  // namespace FileSystem
