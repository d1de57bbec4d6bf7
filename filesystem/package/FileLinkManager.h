#pragma once

#include "filesystem/IFileSystem.h"
#include "filesystem/support/Map.h"

namespace FileSystem {

class PackageManager;

// The aliases of files that have several names. It has no lock: the table is loaded before the file system is ready,
// and only read from then on.
class FileLinkManager {
public:
    explicit FileLinkManager(IMemoryAllocator& allocator) : m_links(allocator) {}

    // Rebuilds the table from the packaged version file; a product without one has no links. Fails for a file that
    // is unreadable or cut short, and for an alias that is listed twice.
    bool Load(const PackageManager& packages);
    void Clear() { m_links.Clear(); }

    // An alias's target, or else the id itself. The target is not looked up again.
    FileId Resolve(FileId id) const {
        const FileId* target = m_links.Find(id);
        return target ? *target : id;
    }

private:
    Map<FileId, "unsigned __int64"> m_links;
};

}  // namespace FileSystem
