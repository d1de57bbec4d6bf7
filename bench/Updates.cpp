// The rows about updating, from a real nginx over loopback.
#include <cstdlib>
#include <thread>

#include "bench/Fixtures.h"
#include "bench/Rows.h"
#include "bench/System.h"

namespace Bench {
namespace {

using namespace Testing;

constexpr uint32_t kLargeFileSize = 40 * kMiB;
constexpr const char* kRateLimit = "limit_rate 4m;";

double SecondsToFetch(const ServedFile& file, Host& host) {
    host.Start();
    const double seconds = SecondsFor([&] { Require(host.Fetch(ServedFile::kName), "update a file"); });
    Require(host.Read(ServedFile::kName) == file.Content(), "store the right bytes");
    return seconds;
}

// A published product of small files. Its downloads are spread over subfolders, since Wine reads a whole folder for
// each file that is made in it.
struct ManyFiles : Product {
    explicit ManyFiles(uint32_t fileCount) : count(fileCount) {
        const std::string content = RandomContent(kSmallFileSize);
        VersionFileListing listing;
        for (uint32_t i = 0; i < count; ++i) {
            const PackedFile file = Pack(FileName(i), content);
            const std::string name = DownloadName(FileName(i), 0, file.record.version);
            SaveFile(Folder() + '/' + name.substr(0, 2) + '/' + name, BuildDownload({file}));
            listing.files.push_back({file.record.id, file.record.version, DownloadHeaderSize(1) + kSmallFileSize});
        }
        PublishVersionFile(BuildVersionFile(listing));
        server.emplace(*this, "location ~ ^/(..) { try_files /$1$uri $uri =404; }");
    }

    double SecondsPerFileToUpdate() const {
        Host host(server->Port());
        host.Start();
        const double seconds = SecondsFor([&] {
            Require(host->StartIdleUpdate() && WaitUntil([&] { return host->IsIdleUpdateComplete(); }), "update");
        });
        for (uint32_t i = 0; i < count; ++i) Require(host->IsFileReady(FileName(i).c_str()), "update every file");
        return seconds / count;
    }

    const uint32_t count;
    std::optional<ProductServer> server;
};

// The processor time of one second. It includes that of the update server, which runs in this process.
Figures ProcessorTimePerSecond() {
    const auto run = [] {
        const double before = ProcessorSeconds();
        const double seconds = SecondsFor([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });
        return (ProcessorSeconds() - before) / seconds;
    };
    return {Median(5, run), 1};
}

}  // namespace

Figures DownloadLargeFile() {
    constexpr int kRuns = 3;
    const ServedFile file(kLargeFileSize, kRateLimit);
    const auto ours = [&] {
        Host host(file.Port());
        return SecondsToFetch(file, host);
    };
    // Under Wine a program cannot wait for one of Linux.
    if (kIsWindows) return {Median(kRuns, ours)};

    const std::string command = "curl -q --silent --fail --noproxy '*' --output /dev/null " + file.Url();
    const auto curl = [&] { Require(std::system(command.c_str()) == 0, "run curl"); };
    return Compare(kRuns, ours, [&] { return SecondsFor(curl); });
}

Figures UpdateManyFiles() {
    const ManyFiles many(10'000), few(1'000);
    return Compare(
        Repeats(3, 1), [&] { return many.SecondsPerFileToUpdate(); }, [&] { return few.SecondsPerFileToUpdate(); });
}

Figures PeakMemoryOfUpdate() {
    constexpr uint32_t kSize = 64 * kMiB;
    const ServedFile file(kSize);
    const auto run = [&] {
        Host host(file.Port());
        host.CountMemory();
        SecondsToFetch(file, host);
        return static_cast<double>(host.allocator.PeakBytes());
    };
    return {Median(Repeats(3, 1), run), kSize};
}

Figures ProcessorTimeWhenIdle() {
    const ServedFile file(kSmallFileSize);
    Host host(file.Port());
    SecondsToFetch(file, host);
    return ProcessorTimePerSecond();
}

Figures ProcessorTimeWhenUnanswered() {
    TestUpdateServer server;
    server.SetSilent(true);
    Host host(server.Port());
    Require(host.Create() && WaitUntil([&] { return server.Queries() > 0; }), "ask the update server");
    const Figures figures = ProcessorTimePerSecond();
    Require(host->GetState() == FileSystem::kStateQueryingServers, "wait for the update server");
    return figures;
}

Figures ReleaseDuringDownload() {
    const ServedFile file(kLargeFileSize, kRateLimit);
    const auto run = [&] {
        Host host(file.Port());
        host.Start();
        FileSystem::UPDATE_PROGRESS progress;
        const auto isHalfDone = [&] {
            return host->GetFileUpdateProgress(ServedFile::kName, &progress) && progress.done >= kLargeFileSize / 2;
        };
        Require(host->AddFileToUpdateGroup(ServedFile::kName, Host::kUpdateGroup) && WaitUntil(isHalfDone) &&
                    !progress.complete,
                "reach the middle of a download");
        return SecondsFor([&] { host.Release(); });
    };
    return {Median(Repeats(5, 3), run)};
}

}  // namespace Bench
