// A version file and an idle list, which a whole file system downloads, loads and acts on. The input is the size of the
// idle list in one byte, the idle list, and the version file.
#include <cstdlib>
#include <map>

#include "tests/fuzz/MemoryNetwork.h"
#include "tests/fuzz/Packages.h"
#include "tests/support/Client.h"
#include "tests/support/TestUpdateServer.h"

namespace Fuzz {

using namespace FileSystem;
using namespace Testing;

namespace {

constexpr const char* kIdleList = "idle.idleupdate.pcfg";
constexpr const char* kNames[] = {"plain", "target", "alias", "member", "removed", "group", kIdleList};

const PackedFile& Member() {
    static const PackedFile member = Pack("member", "content", {.version = 2});
    return member;
}

uint32_t DownloadSize(const PackedFile& file) {
    return DownloadHeaderSize(1) + file.record.storedSize;
}

VERSION_FILE_RECORD Listed(const char* name, uint32_t flag = 0) {
    return {HashFileName(name), 2, DownloadSize(Member()) | flag};
}

// The update server and its one mirror.
class Publisher {
public:
    explicit Publisher(std::string_view versionFile) {
        const PackedFile packed = Pack(kVersionFileId, versionFile);
        m_answer = {1, DownloadSize(packed), {{"http://mirror.example/"}}};
        Offer(kVersionFileId, packed);
        Offer(HashFileName("group"), Member());
        for (const char* name : {"plain", "target", "member"}) {
            Offer(HashFileName(name), Pack(name, Member().stored, {.version = 2}));
        }
    }

    std::string Answer(std::string_view request) const {
        if (!request.starts_with("GET /")) return EncodeUpdateReply(Client::kProductName, m_answer);
        const auto found = m_downloads.find(std::strtoull(request.data() + 5, nullptr, 16));
        // Bytes that fail the first check end a download sooner than a hundred refusals.
        return "HTTP/1.1 200 OK\r\n\r\n" + (found == m_downloads.end() ? "" : found->second) + std::string(500, '?');
    }

private:
    void Offer(FileId id, const PackedFile& file) { m_downloads[id] = BuildDownload({file}); }

    UpdateAnswer m_answer;
    std::map<FileId, std::string> m_downloads;
};

std::string InstalledPackage(std::string_view idleList) {
    return BuildPackage({Pack("removed", "old"), Pack("group", ""), Pack(kIdleList, idleList, {.version = 2})},
                        {.freeSpace = 16 << 10, .blockCapacity = 20});
}

void AskAboutEachName(Client& client) {
    UPDATE_PROGRESS progress;
    uint32_t local = 0;
    uint32_t server = 0;
    for (const char* name : kNames) {
        client->GetFileVersions(name, &local, &server);
        client->GetFileUpdateProgress(name, &progress);
        client->GetResourceGroupProgress(name, &progress);
        client.OpenRemote(name);
    }
    client->GetUpdateProgress(&progress);
}

bool Start(Client& client) {
    Require(client.Create(), "the file system is created");
    Await([&] { return client->GetState() >= kStateReady; });
    return client->GetState() == kStateReady;
}

bool HasAnyFailed(Client& client) {
    UPDATE_PROGRESS progress;
    return client->GetUpdateProgress(&progress) && progress.failed;
}

// Each comes to its end, unless a file fails: the group of such a file is waited for until the host tries again.
void Update(Client& client) {
    client->AddIdleUpdateTask("idle");
    Await([&] { return client->IsIdleUpdateTaskListEmpty() || HasAnyFailed(client); });

    client->AddGroupToUpdateGroup("group", Client::kUpdateGroup);
    client->AddFileToUpdateGroup("alias", Client::kUpdateGroup);
    client->StartIdleUpdate();
    Await([&] { return client->IsIdleUpdateComplete() || HasAnyFailed(client); });
}

std::string Seed(const VersionFileListing& listing) {
    std::string idleList;
    AppendValue(idleList, uint32_t{3});
    for (const char* name : {"group", "plain", "alias"}) AppendValue(idleList, HashFileName(name));
    return WithOptions(static_cast<uint8_t>(idleList.size()), idleList + BuildVersionFile(listing));
}

}  // namespace

std::vector<std::string> Seeds() {
    const uint32_t header = DownloadHeaderSize(1);
    const uint32_t total = DownloadSize(Member());
    const LinkGroup link = {Listed("target"), {Listed("alias")}};
    const ResourceGroupListing full = {HashFileName("group"), 2, 2, header, total, {}, {Listed("member")}};
    const ResourceGroupListing patched = {full.id, 2, 1, header, total, {{1, header, total}}, full.members};
    const std::vector files = {Listed("plain"), Listed(kIdleList),
                               Listed("removed", VERSION_FILE_RECORD::kRemovedFlag)};
    return {Seed({}), Seed({{link}, {full}, files}), Seed({{}, {patched}, files})};
}

void Run(std::string_view input) {
    uint8_t idleListSize = 0;
    if (!TakeOptions(input, idleListSize) || idleListSize > input.size()) return;
    const Publisher publisher(input.substr(idleListSize));
    const MemoryNetwork network([&](std::string_view request) { return publisher.Answer(request); });
    const TempFolder folder;
    SaveFile(folder / "data_1.pak", InstalledPackage(input.substr(0, idleListSize)));

    Host host;
    Client client(folder.Path(), 80);
    client.parameter.memoryAllocator = &host.allocator;
    client.parameter.logSystem = &host.log;
    client.parameter.downloaderCount = 1;
    client.parameter.downloadBlockSize = 1 << 28;  // keeps a made-up size from being thousands of blocks
    if (Start(client)) {
        Update(client);
        AskAboutEachName(client);
    }

    // Without updating, only the links are read from the version file.
    client.parameter.updateEnabled = false;
    if (Start(client)) AskAboutEachName(client);
}

}  // namespace Fuzz
