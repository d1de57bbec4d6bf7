/*
 * Sets up a file system for a test and turns its polled interface into calls that wait for a
 * result. The constructor fills `parameter`, which a test may change before Create or Start hands
 * it over. The Fetch methods ask for an update, look again through WaitUntil, and then report the
 * state they find. They and the two open methods use m_fileSystem without a check, so Create must
 * have succeeded first.
 */
#include "tests/support/Client.h"

#include "tests/support/TestUpdateServer.h"

namespace Testing {

using namespace FileSystem;

std::string ReadAvailable(IReadFile& file) {
    std::string content(file.GetAvailableSize(), '\0');
    // Read may deliver less than was announced, so the string is cut to the count it returns.
    content.resize(file.Read(content.data(), static_cast<uint32_t>(content.size())));
    return content;
}

Client::Client(std::string packageFolder, uint16_t updateServerPort)
    : m_packageFolder(std::move(packageFolder)), m_server{.host = TestUpdateServer::Host(), .port = updateServerPort} {
    // These pointers lead into the client itself, so it must stay in place while the file system
    // lives. m_fileSystem is the last member and is destroyed first, while the log and the
    // allocator still exist.
    parameter = {.productName = kProductName,
                 .packageFolder = m_packageFolder.c_str(),
                 .updatePackageName = "data",
                 .packageExtension = "pak",
                 .updateServers = &m_server,
                 .updateGroups = &m_group,
                 .logSystem = &log,
                 .memoryAllocator = &allocator,
                 .downloaderCount = 3,
                 .updateEnabled = true,
                 .idleUpdateTasksEnabled = true,
                 .keepFinishedFiles = true,
                 .keepFailedFiles = true,
                 .keepFinishedGroups = true,
                 .keepFailedGroups = true,
                 .checkOutEnabled = true};
}

bool Client::Create() {
    // The old file system must go first: reset alone would destroy it only after the new one had
    // been created.
    Release();
    m_fileSystem.reset(CreateFileSystem(&parameter, checkOutNames));
    return m_fileSystem != nullptr;
}

bool Client::Start() {
    // A state above kStateReady ends the wait as well, but the second comparison makes it count as
    // a failure.
    return Create() && WaitUntil([&] { return m_fileSystem->GetState() >= kStateReady; }) &&
           m_fileSystem->GetState() == kStateReady;
}

bool Client::Fetch(const std::string& file) {
    const char* name = file.c_str();
    if (!m_fileSystem->IsFileExist(name)) return false;
    // Refused only when it has been asked for already, or for want of memory, which passes.
    bool isAsked = false;
    WaitUntil([&] {
        // Asked again at each look until it is accepted; from then on the short circuit leaves
        // only the checks below.
        isAsked = isAsked || m_fileSystem->AddFileToUpdateGroup(name, kUpdateGroup);
        return m_fileSystem->IsFileReady(name) || m_fileSystem->IsFileUpdateFailed(name);
    });
    return m_fileSystem->IsFileReady(name);
}

bool Client::FetchGroup(const std::string& resourceGroup) {
    const char* name = resourceGroup.c_str();
    if (!m_fileSystem->IsResourceGroup(name)) return false;
    bool isAsked = false;
    WaitUntil([&] {
        isAsked = isAsked || m_fileSystem->AddGroupToUpdateGroup(name, kUpdateGroup);
        return m_fileSystem->IsResourceGroupReady(name) || m_fileSystem->IsGroupUpdateFailed(name);
    });
    return m_fileSystem->IsResourceGroupReady(name);
}

bool Client::FetchAll() {
    if (!m_fileSystem->StartIdleUpdate()) return false;
    // The progress is a sum over the whole product: too dear to ask for at every look.
    constexpr int kLooksPerProgress = 100;
    UPDATE_PROGRESS progress;
    int looks = 0;
    WaitUntil([&] {
        // Runs at looks 100, 200 and so on, so a failure may be noticed up to 99 looks late, while
        // completion is checked each time until then.
        if (++looks % kLooksPerProgress == 0) m_fileSystem->GetUpdateProgress(&progress);
        return progress.failed || m_fileSystem->IsIdleUpdateComplete();
    });
    return m_fileSystem->IsIdleUpdateComplete();
}

std::optional<std::string> Client::Read(const std::string& name) const {
    const OpenFile file(m_fileSystem->OpenReadFile(name.c_str(), kOpenPackagesOnly, false, false));
    if (!file) return std::nullopt;
    return ReadToEnd(*file);
}

OpenFile Client::OpenRemote(const std::string& name) const {
    return OpenFile(m_fileSystem->OpenReadFile(name.c_str(), kOpenPackagesOnly, true, false));
}

}  // namespace Testing
