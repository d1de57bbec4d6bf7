// Check-out entries: packaged files that are kept on disk too.
#include "filesystem/package/CheckOutFile.h"
#include "filesystem/package/PackageManager.h"

namespace FileSystem {

bool PackageManager::CheckOutPackagedFile(FileId id, const FILE_POSITION& position) const {
    if (!position.IsCheckOut() || position.IsRemoved()) return true;
    const View stored = position.MapStoredBytes();
    if (!stored) return false;
    Unpacker unpacker(m_owner, position.Form(id), ViewBytes(stored),
                      {"FileSystem::PackageManager::CheckOutPackagedFile", 1510});
    if (unpacker.Open() != Unpacker::Result::kOk) return false;
    // Parsed once more, from bytes that another process may be replacing.
    const std::optional<CHECK_OUT_HEADER> header = unpacker.Header();
    if (!header) return false;

    CheckOutFile file(m_owner, m_folder.View());
    if (!file.SetPath(id, header->path)) return false;
    if (file.IsCurrent(position.originalSize, header->contentCrc)) return true;

    if (position.originalSize == 0) return file.WriteUnpackagedFile({}, header->attributes, header->time);
    return unpacker.Uncompress() && unpacker.HasOriginalSize() &&
           file.WriteUnpackagedFile(unpacker.Body(), header->attributes, header->time);
}

bool PackageManager::GetFileAttributesAndTime(FileId id, uint32_t* attributes, uint64_t* time) const {
    const std::optional<FILE_POSITION> position = FindPosition(id);
    if (!attributes || !time || !position || !position->IsCheckOut()) return false;
    const View stored = position->MapStoredBytes();
    if (!stored) return false;

    Unpacker unpacker(m_owner, position->Form(id), ViewBytes(stored),
                      "FileSystem::PackageManager::GetFileAttributesAndTime");
    if (unpacker.Open() != Unpacker::Result::kOk) return false;
    const std::optional<CHECK_OUT_HEADER> header = unpacker.Header();
    if (!header) return false;
    *attributes = header->attributes;
    *time = header->time;
    return true;
}

}  // namespace FileSystem
