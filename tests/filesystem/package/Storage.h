// A package manager over a folder, as the storage tests drive it.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "filesystem/package/PackageManager.h"
#include "tests/support/Files.h"
#include "tests/support/PackageWriter.h"
#include "tests/support/TestHost.h"

namespace Testing {

class Storage : public TestHost, private FileSystem::IStateObserver {
public:
    // Updating is on, every phase is off, and the update packages are data_N.pak.
    explicit Storage(std::string folder);

    std::string PackagePath(int number) const { return m_folder + "/data_" + std::to_string(number) + ".pak"; }
    // Saves the bytes as the next base package.
    void AddBasePackage(std::string_view bytes);
    void NameBasePackage(std::string path);

    // Starts anew, and waits until the manager is ready.
    bool Start();

    bool Add(const PackedFile& file) {
        return manager.AddPackagedFile(file.record, file.Stored()) == FileSystem::PackageFile::WriteResult::kStored;
    }
    uint16_t Version(const std::string& name) const { return manager.GetFileVersion(FileSystem::HashFileName(name)); }
    // An asynchronous reader has ended its loading.
    FileSystem::Handle<FileSystem::IReadFile> Open(const std::string& name, bool async = false) const;
    std::optional<std::string> Read(const std::string& name, bool async = false) const;

    FileSystem::FILE_SYSTEM_PARAMETER parameter;
    std::function<void(FileSystem::PackageManager::State)> onState;

private:
    struct BasePackage {
        std::string path;
        FileSystem::PACKAGE_PARAMETER link = {};
    };

    void UpdateState() override;

    const std::string m_folder;
    std::list<BasePackage> m_basePackages;

public:
    // Last, so that its thread has ended before anything that it uses is destroyed.
    FileSystem::PackageManager manager{owner, *this};
};

class StorageTest : public testing::Test {
protected:
    // Starts over an update package of these bytes.
    bool StartWith(std::string_view package);
    std::string PackageBytes(int number = 1) const { return LoadFile(storage.PackagePath(number)).value_or(""); }
    FileSystem::PACKAGE_FILE_HEADER Header() const;
    // Of an update package's first block.
    FileSystem::PACKAGE_FILE_INDEX EntryAt(uint32_t slot, int number = 1) const;

    TempFolder folder;
    Storage storage{folder.Path()};
};

// The next `count` bytes, or as many as the reader gives.
std::string ReadSome(FileSystem::IReadFile& file, uint32_t count);

// Each of the four methods, scrambled or not, with and without the check-out header.
std::vector<PackOptions> EveryStoredForm(const CheckOut& checkOut);
std::string Describe(const PackOptions& form);

}  // namespace Testing
