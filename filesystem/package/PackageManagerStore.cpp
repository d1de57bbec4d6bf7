// Storing downloaded files: bringing them into their wanted form, and finding or making a package that takes them.
#include <algorithm>

#include "filesystem/codec/Scrambler.h"
#include "filesystem/package/Directories.h"
#include "filesystem/package/PackageManager.h"
#include "filesystem/platform/File.h"

namespace FileSystem {

using WriteResult = PackageFile::WriteResult;

WriteResult PackageManager::AddPackagedFile(const PACKAGE_FILE_INDEX& record, Bytes stored) {
    if (GetState() != State::kReady) return WriteResult::kFailed;
    if (HasVersionOf(record)) return WriteResult::kStored;
    // Without its bytes, an entry would serve whatever its room holds. Nobody reads those of a removal.
    if (stored.size() != record.storedSize && !(stored.empty() && record.IsRemoved())) return WriteResult::kRefused;

    PACKAGE_FILE_INDEX entry = record;
    const Buffer processed = ReCompressFileContent(entry, stored);
    if (processed) stored = processed.Span();

    WriteResult result = StoreInOpenPackages(entry, stored);
    // Another package helps only where the open ones are full, not where memory is short.
    if (result == WriteResult::kRefused) result = StoreInNewPackage(entry, stored);
    Settle();
    return result;
}

// ---- The wanted form ----

// Gives the new stored bytes and rewrites the entry to match. Without any, the downloaded bytes are stored: when they
// have the wanted form already, and also when a step fails.
Buffer PackageManager::ReCompressFileContent(PACKAGE_FILE_INDEX& entry, Bytes stored) const {
    const bool isConversionDue = entry.ConvertType() != 0 && HasContentConverter();
    const Compression wanted = entry.WantedMethod();
    const bool hasWantedMethod = entry.Method() == wanted;
    if (stored.empty() || (hasWantedMethod && !isConversionDue)) return {};

    const AllocationTag copyTag =
        isConversionDue
            ? AllocationTag("FileSystem::PackageManager::ReCompressConvertFileContentAndHaveDecodeKey", 1009)
            : AllocationTag("FileSystem::PackageManager::ReCompressHaveDecodeKey", 1228);
    Unpacker work(m_owner, StoredForm::Of(entry), stored, copyTag);
    if (work.Open() != Unpacker::Result::kOk || work.Uncompress(/*keepHeader=*/true) != Unpacker::Result::kOk ||
        !work.HasOriginalSize()) {
        return {};
    }

    if (Buffer converted = ConvertFileContent(entry.ConvertType(), work.Body(), work.HeaderSize())) {
        work.ReplaceBody(std::move(converted));
        entry.SetConvertType(0);
        entry.originalSize = static_cast<uint32_t>(work.Body().size());
    } else if (hasWantedMethod) {
        return {};
    }

    Buffer packed = Compresser(m_owner).Compress(work.Body(), wanted, work.HeaderSize());
    const Compression method = packed ? wanted : Compression::kStored;
    if (packed) work.ReplaceBody(std::move(packed));
    entry.SetMethods(method, method);

    Buffer result = work.TakeBuffer();
    if (!result) return {};
    if (entry.IsScrambled()) DecodeBufferWithFileKey(entry.id, result.Span());
    entry.storedSize = result.size();
    entry.contentCrc = Crc32(result.Span());
    return result;
}

Buffer PackageManager::ConvertFileContent(uint32_t type, Bytes content, uint32_t headroom) const {
    if (!m_converter || type == 0 || content.empty()) return {};
    const auto length = static_cast<uint32_t>(content.size());
    uint32_t room = 0;
    if (!m_converter->GetConvertedSize(type, content.data(), length, &room)) return {};

    Buffer output(m_owner.allocator, uint64_t{headroom} + room + 1,
                  {"FileSystem::PackageManager::ConvertFileContent", 1849});
    uint32_t converted = room;
    if (!output || !m_converter->Convert(type, content.data(), length, output.data() + headroom, &converted) ||
        converted > room) {
        return {};
    }
    output[headroom + converted] = 0;
    output.Truncate(headroom + converted);
    return output;
}

// ---- A package for it ----

WriteResult PackageManager::StoreInOpenPackages(const PACKAGE_FILE_INDEX& entry, Bytes stored) {
    WriteResult outcome = ReplaceIndexedFile(entry, stored);
    if (outcome != WriteResult::kRefused) return outcome;
    for (PackageFile* package = FirstPackage(); package; package = NextPackage(*package)) {
        const WriteResult result = package->AddFile(entry, stored);
        if (result == WriteResult::kStored) return result;
        if (result == WriteResult::kFailed) outcome = result;
    }
    // The packages have caught up meanwhile, and a full one may have shown an old room of this file.
    return outcome == WriteResult::kRefused ? ReplaceIndexedFile(entry, stored) : outcome;
}

WriteResult PackageManager::ReplaceIndexedFile(const PACKAGE_FILE_INDEX& entry, Bytes stored) {
    const std::optional<FILE_POSITION> position = FindEntry(entry.id);
    return position ? position->package->ReplaceFile(position->entryOffset, entry, stored) : WriteResult::kRefused;
}

// Another process may have made the new package first, and have stored this very file in it, or filled it.
WriteResult PackageManager::StoreInNewPackage(const PACKAGE_FILE_INDEX& entry, Bytes stored) {
    uint32_t nextSize = 0;
    {
        MutexLock lock(m_packagesLock);
        nextSize = NextPackageSize();
    }
    if (!RangeFits(kEmptyPackageSize, entry.storedSize, std::max(nextSize, m_updatePackageSize))) {
        return WriteResult::kRefused;
    }
    for (;;) {
        const std::optional<bool> created = CreateUpdatePackage();
        if (!created) return WriteResult::kFailed;
        if (!*created) return WriteResult::kRefused;
        const WriteResult result = StoreInOpenPackages(entry, stored);
        if (result != WriteResult::kRefused) return result;
        if (!RangeFits(kEmptyPackageSize, entry.storedSize, m_updatePackageSize)) return WriteResult::kRefused;
    }
}

// Opens the first number that is not open yet, making the file where it is missing.
std::optional<bool> PackageManager::CreateUpdatePackage() {
    if (!m_updateEnabled || !HasUpdatePackageName()) return false;
    MakeDirectories(m_owner.allocator, m_folder.Text());

    Path path(m_owner.allocator);
    for (int number = 1; number <= kMaxUpdatePackages; ++number) {
        PackageFile* opened = nullptr;
        bool mayPass = true;
        {
            MutexLock lock(m_packagesLock);
            if (!MakeUpdatePackagePath(number, path)) return std::nullopt;
            if (IsLoaded(path.Text())) continue;
            Owned<PackageFile> package = NewPackage({"FileSystem::PackageManager::CreateUpdatePackage", 380});
            if (!package) return std::nullopt;
            if (OpenPackageFile(*package, path.Text(), NextPackageSize(), true, &mayPass)) {
                opened = &m_packages.PushBack(std::move(package));
            }
        }
        if (opened) {
            // The load formats a new file. When it fails, the package's next write tries again.
            opened->Load();
            return true;
        }
        // Only a file that is there and of no use is passed over, not one that a shortage keeps closed. Where no file
        // can be made at this path, none that a start would find can be made at a later number, since a start looks no
        // further than the first number that is missing; any other failure to make one fails this try only.
        const bool exists = Platform::PathExists(path.Text());
        if (!exists || FileMappingSystem::CanMap(path.Text(), true)) {
            m_owner.log.Log(kLogError, "Open package file \"%s\" failed.", path.Text());
            return exists || mayPass ? std::nullopt : std::optional<bool>(false);
        }
    }
    return false;
}

}  // namespace FileSystem
