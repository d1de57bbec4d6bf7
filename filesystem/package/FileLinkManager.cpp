/*
 * Fills the alias table from the packaged version file: a count of groups, and for each a target
 * record, a count of aliases and the alias records. Only the ids are kept.
 */
#include "filesystem/package/FileLinkManager.h"

#include "filesystem/package/PackageManager.h"
#include "filesystem/package/VersionFile.h"

namespace FileSystem {

bool FileLinkManager::Load(const PackageManager& packages) {
    // Without this, a second load would meet the aliases of the first as duplicates and fail.
    Clear();
    if (!packages.HasFile(kVersionFileId)) return true;
    const Handle<IReadFile> file = packages.OpenReadFile(kVersionFileId, false);
    if (!file) return false;

    PackageConfigFileReader reader(*file);
    uint32_t groupCount = 0;
    if (!reader.ReadU32(groupCount)) return false;
    while (groupCount-- > 0) {
        VERSION_FILE_RECORD target;
        uint32_t aliasCount = 0;
        if (!reader.ReadRecord(target) || !reader.ReadU32(aliasCount)) return false;
        while (aliasCount-- > 0) {
            VERSION_FILE_RECORD alias;
            if (!reader.ReadRecord(alias) || !m_links.Insert(alias.id, target.id)) return false;
        }
    }
    return true;
}

}  // namespace FileSystem
