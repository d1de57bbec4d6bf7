// A host of one file system.
//
//     Client client(folder.Path(), server.Port());
//     client.parameter.downloaderCount = 1;
//     if (client.Start() && client.Fetch("a.txt")) content = client.Read("a.txt");
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filesystem/IFileSystem.h"
#include "filesystem/support/Memory.h"
#include "tests/support/TestHost.h"

namespace Testing {

using OpenFile = FileSystem::Handle<FileSystem::IReadFile>;

// All that can be read now, from the position on.
std::string ReadAvailable(FileSystem::IReadFile& file);

class Client {
public:
    static constexpr const char* kProductName = "product";
    static constexpr const char* kUpdateGroup = "default";

    // The update server is on this machine. Updating and all four result lists are on, blocks and packages have the
    // least size, and there are three downloaders and no retries.
    Client(std::string packageFolder, uint16_t updateServerPort);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Creates the file system from `parameter`, in place of an earlier one.
    bool Create();
    // Also waits until it has settled. True when it is ready.
    bool Start();
    void Release() { m_fileSystem.reset(); }

    FileSystem::IFileSystem* operator->() const { return m_fileSystem.get(); }
    FileSystem::IFileSystem& operator*() const { return *m_fileSystem; }

    // Each asks for something and waits until it is current, which gives true, or has failed.
    bool Fetch(const std::string& file);
    bool FetchGroup(const std::string& resourceGroup);
    bool FetchAll();

    // From the packages; nothing unless the file is current.
    std::optional<std::string> Read(const std::string& name) const;
    // A file that is not current opens too, and fills as it downloads.
    OpenFile OpenRemote(const std::string& name) const;

    TrackingAllocator allocator;
    CapturedLog log;
    FileSystem::FILE_SYSTEM_PARAMETER parameter;
    const char* const* checkOutNames = nullptr;  // for the check-out entries that are downloaded; null lets all in

private:
    const std::string m_packageFolder;
    FileSystem::SERVER_ADDRESS m_server;
    FileSystem::GROUP_PARAMETER m_group = {.name = kUpdateGroup, .taskOrder = true};
    FileSystem::Handle<FileSystem::IFileSystem> m_fileSystem;
};

}  // namespace Testing
