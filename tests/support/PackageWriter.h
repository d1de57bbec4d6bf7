// Makes what a product's publisher makes: stored files, packages, downloads and version files, each as its bytes.
//
//     SaveFile(path, BuildPackage({Pack("a.txt", "hello"), Pack("b.bin", content, {.version = 2, .scrambled =
//     true})}));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filesystem/package/PackageFormat.h"
#include "filesystem/package/VersionFile.h"

namespace Testing {

struct CheckOut {
    std::string path = {};
    uint32_t attributes = 0x20;          // "archive"
    uint64_t time = 132223104000000000;  // the start of 2020
};

struct PackOptions {
    uint16_t version = 1;
    FileSystem::Compression method = FileSystem::Compression::kStored;  // kStored where it would not pay off
    std::optional<FileSystem::Compression> wanted = {};                 // the method used, unless given
    bool scrambled = false;
    std::optional<CheckOut> checkOut = {};
    uint32_t convertType = 0;
    bool removed = false;
    uint32_t allocatedSize = 0;  // raised to the stored size
    uint32_t declaredSize = 0;   // the original size that the record gives, where not the content's
};

// A sealed record, with a data offset of 0, and its stored bytes.
struct PackedFile {
    FileSystem::Bytes Stored() const { return FileSystem::AsBytes(stored); }

    FileSystem::PACKAGE_FILE_INDEX record = {};
    std::string stored = {};
};

PackedFile Pack(std::string_view name, std::string_view content, const PackOptions& options = {});
PackedFile Pack(FileSystem::FileId id, std::string_view content, const PackOptions& options = {});

struct PackageLayout {
    uint32_t freeSpace = 0;  // after the used size
    uint32_t blockCapacity = FileSystem::kIndexBlockCapacity;
};

// The builders give each record its data offset and seal it again; any other field is written as it stands.
std::string BuildPackage(const std::vector<PackedFile>& files, const PackageLayout& layout = {});
// One index block that is exactly full, and the stored bytes in order, without gaps.
std::string BuildDownload(const std::vector<PackedFile>& files);
// Where the stored bytes of a download begin.
constexpr uint32_t DownloadHeaderSize(size_t fileCount) {
    return static_cast<uint32_t>(
        FileSystem::SlotOffset(FileSystem::kFirstBlockOffset, static_cast<uint32_t>(fileCount)));
}

struct LinkGroup {
    FileSystem::VERSION_FILE_RECORD target = {};
    std::vector<FileSystem::VERSION_FILE_RECORD> aliases = {};
};

struct PatchVariant {
    uint16_t fromVersion = 0;
    uint32_t headerSize = 0;
    uint32_t totalSize = 0;
};

struct ResourceGroupListing {
    FileSystem::FileId id = 0;
    uint16_t version = 0;
    uint16_t fullVersion = 0;
    uint32_t fullHeaderSize = 0;
    uint32_t fullTotalSize = 0;
    std::vector<PatchVariant> variants = {};
    std::vector<FileSystem::VERSION_FILE_RECORD> members = {};
};

struct VersionFileListing {
    std::vector<LinkGroup> links = {};
    std::vector<ResourceGroupListing> groups = {};
    std::vector<FileSystem::VERSION_FILE_RECORD> files = {};
};

// The content of "version.pcfg".
std::string BuildVersionFile(const VersionFileListing& listing);

// ---- For looking into the bytes, and for damaging them ----

template <FileSystem::Stored T>
void AppendValue(std::string& bytes, const T& value) {
    bytes += FileSystem::AsText(FileSystem::BytesOf(value));
}

template <FileSystem::Stored T>
T ValueAt(std::string_view bytes, uint64_t offset) {
    T value = {};
    FileSystem::ByteReader(FileSystem::AsBytes(bytes.substr(static_cast<size_t>(offset)))).Read(value);
    return value;
}

// Writes a header, a block head or an entry, with a right checksum, over what lies at the offset.
template <FileSystem::Stored Record>
void PutSealed(std::string& bytes, uint64_t offset, const Record& record) {
    bytes.replace(static_cast<size_t>(offset), sizeof record,
                  FileSystem::AsText(FileSystem::BytesOf(FileSystem::Sealed(record))));
}

}  // namespace Testing
