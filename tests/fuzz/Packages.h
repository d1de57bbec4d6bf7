// What the targets for packages and for downloads share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "filesystem/package/PackageManager.h"
#include "tests/fuzz/Target.h"
#include "tests/support/Files.h"
#include "tests/support/PackageWriter.h"

namespace Fuzz {

// Makes the checksums of a package or a download right, and gives the entries that it has met. A checksum whose
// lowest byte is 0xFF is left as it is, so that the fuzzer reaches the refusals too.
std::vector<FileSystem::PACKAGE_FILE_INDEX> RepairChecksums(std::string& package);

// A small file in each stored form, an empty one and a removal.
std::vector<Testing::PackedFile> SampleFiles();

// An update package that has room, which saves each run the making of a new one.
const std::string& RoomyPackage();

// Uses a reader as a game may, and gives the content of one that has loaded.
std::optional<std::string> Exercise(FileSystem::IReadFile& file);

// A package manager over a new folder, whose update packages are data_N.pak.
class Packages : public Host, private FileSystem::IStateObserver, private FileSystem::IFileContentConverter {
public:
    Packages();
    ~Packages();

    std::string Path(std::string_view name) const { return m_folder + '/' + std::string(name); }
    // Starts anew, and waits until the manager is ready.
    void Start();
    std::optional<std::string> Read(FileSystem::FileId id, bool async = false) const;

    FileSystem::FILE_SYSTEM_PARAMETER parameter;

private:
    void UpdateState() override {}
    bool GetConvertedSize(uint32_t type, const void* data, uint32_t length, uint32_t* size) override;
    bool Convert(uint32_t type, const void* data, uint32_t length, void* destination, uint32_t* room) override;

    const Testing::TempFolder m_surroundings;
    const std::string m_folder = m_surroundings / "packages";

public:
    // Last, so that its thread has ended before anything that it uses is destroyed.
    FileSystem::PackageManager manager{owner, *this};
};

}  // namespace Fuzz
