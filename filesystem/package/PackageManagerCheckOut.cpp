// Check-out entries: packaged files that are kept on disk too.
#include "filesystem/package/CheckOutFile.h"
#include "filesystem/package/PackageManager.h"
#include "filesystem/platform/File.h"
#include "filesystem/support/FileName.h"

namespace FileSystem {
namespace {

constexpr const char* kShortOfMemory = "there is not enough memory for it";

}  // namespace

// Under the cross-process lock, which keeps the stored bytes as they are.
void PackageManager::CheckOutPackagedFile(FileId id, const FILE_POSITION& position) const {
    // CheckOutLatest finds its entry through FindEntry, which also returns lost and removed
    // entries, so they are turned away here without a log line.
    if (!position.IsCheckOut() || position.IsRemoved() || position.IsLost()) return;
    const View stored = position.MapStoredBytes();
    if (!stored) return LogFailedCheckOut(id, "its stored bytes cannot be mapped");
    Unpacker unpacker(m_owner, position.Form(id), ViewBytes(stored),
                      {"FileSystem::PackageManager::CheckOutPackagedFile", 1510});
    // Opening comes before the header is asked for; the body is uncompressed much further down, so
    // a copy on disk that is already current never costs that.
    const Unpacker::Result opened = unpacker.Open();
    const std::optional<CHECK_OUT_HEADER> parsed = opened == Unpacker::Result::kOk ? unpacker.Header() : std::nullopt;
    // Without a parsed header this default only lets the next checks run. hasPath is then false,
    // so nothing gets written.
    const CHECK_OUT_HEADER header = parsed.value_or(CHECK_OUT_HEADER{});
    CheckOutFile file(m_owner, m_folder.View());
    const bool hasPath = parsed && file.SetPath(header.path);
    // A parsed header whose path cannot be set counts as a shortage too. Once this case has
    // returned below, a false hasPath can only mean that no header was parsed.
    const bool isShortOfMemory = opened == Unpacker::Result::kOutOfMemory || (parsed && !hasPath);
    if (file.IsInsideFolder() && file.IsCurrent(position.originalSize, header.contentCrc)) return;

    // Damage comes first, as it may be the cause of any other fault.
    if (!ConfirmFile(id, position)) return LogFailedCheckOut(id, "its stored bytes are damaged or cannot be mapped");
    if (isShortOfMemory) return LogFailedCheckOut(id, kShortOfMemory);
    if (!hasPath) return LogFailedCheckOut(id, "its header cannot be read");
    // The folder test comes first, so NamesPackage only sees paths inside the folder. Both must
    // pass before the write, or an entry's own path could replace a package.
    if (!file.IsInsideFolder() || NamesPackage(file)) {
        m_owner.log.Log(kLogError, "The check out path of file %016llx.pak %s.", id,
                        file.IsInsideFolder() ? "names a package" : "is not inside the package folder");
        return;
    }
    // An empty content skips both uncompressing and the length check, and still produces a file
    // with the header's attributes and time.
    const bool isEmpty = position.originalSize == 0;
    const Unpacker::Result uncompressed = isEmpty ? Unpacker::Result::kOk : unpacker.Uncompress();
    if (uncompressed == Unpacker::Result::kOutOfMemory) return LogFailedCheckOut(id, kShortOfMemory);
    if (uncompressed != Unpacker::Result::kOk) return LogFailedCheckOut(id, "it cannot be uncompressed");
    if (!isEmpty && !unpacker.HasOriginalSize()) return LogFailedCheckOut(id, "it has the wrong length");
    file.WriteUnpackagedFile(isEmpty ? Bytes() : unpacker.Body(), header.attributes, header.time);
}

void PackageManager::LogFailedCheckOut(FileId id, const char* reason) const {
    m_owner.log.Log(kLogError, "Check out file %016llx.pak failed: %s.", id, reason);
}

// A package that is yet to be made is known by its name. One that exists has others too, such as a short one.
bool PackageManager::NamesPackage(const CheckOutFile& file) const {
    if (IsUpdatePackageName(FirstName(file.RelativePath()))) return true;

    // The comparisons below need the target open; a file that does not exist yet cannot be another
    // name of an existing package.
    const Platform::MappableFile target(file.Path(), Platform::MappableFile::Mode::kRead);
    if (!target.IsOpen()) return false;
    for (const PackageFile* package = FirstPackage(); package; package = NextPackage(*package)) {
        if (target.IsAt(package->Path())) return true;
    }
    Path path(m_owner.allocator);
    // Covers update packages on disk that this process has not loaded. The walk ends at the first
    // number without a file, after trying that number's draft: with 1 and 2 on disk, the target is
    // compared with 1, 2, 3 and the draft of 3.
    for (int number = 1; MakeUpdatePackagePath(number, path); ++number) {
        if (target.IsAt(path.Text())) return true;
        if (Platform::PathExists(path.Text())) continue;
        return path.Append(FileMappingSystem::kDraftSuffix) && target.IsAt(path.Text());
    }
    return false;
}

// That of a draft too.
bool PackageManager::IsUpdatePackageName(std::string_view name) const {
    // Each match is cut off the front of name, so the order of the calls spells out the pattern.
    // With base name data and extension pak, data_12.pak loses data, then the underscore, 12, the
    // dot and pak, and the empty rest is accepted.
    const auto skip = [&name](std::string_view start) {
        const bool found = IsSameName(name.substr(0, start.size()), start);
        if (found) name.remove_prefix(start.size());
        return found;
    };
    if (!HasUpdatePackageName() || !skip(m_baseName.View()) || !skip("_")) return false;
    // Both ends are refused: data_.pak has no digit, and data_12 has nothing after its digits. The
    // number itself is not limited, so data_0001.pak matches too.
    const size_t digits = name.find_first_not_of("0123456789");
    if (digits == 0 || digits == name.npos) return false;
    name.remove_prefix(digits);
    return skip(".") && skip(m_extension.View()) && (name.empty() || IsSameName(name, FileMappingSystem::kDraftSuffix));
}

bool PackageManager::GetFileAttributesAndTime(FileId id, uint32_t* attributes, uint64_t* time) const {
    const std::optional<IndexedFile> file = FindFile(id);
    // IsStillThere comes last because it may check stored bytes or load packages again, which the
    // cheaper tests can spare. On each failure the two outputs stay untouched.
    if (!attributes || !time || !file || !file->m_position.IsCheckOut() || !IsStillThere(id, *file)) return false;
    const FILE_POSITION& position = file->m_position;
    const View stored = position.MapStoredBytes();
    if (!stored) return false;

    Unpacker unpacker(m_owner, position.Form(id), ViewBytes(stored),
                      "FileSystem::PackageManager::GetFileAttributesAndTime");
    if (unpacker.Open() != Unpacker::Result::kOk) return false;
    const std::optional<CHECK_OUT_HEADER> header = unpacker.Header();
    if (!header) return false;
    *attributes = header->attributes;
    *time = header->time;
    return true;
}

}  // namespace FileSystem
