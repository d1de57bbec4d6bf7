// The rows about updating, from a real nginx over loopback.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bench/Fixtures.h"
#include "bench/Rows.h"
#include "bench/System.h"
#include "filesystem/update/IdleUpdateTask.h"

namespace Bench {
namespace {

using namespace Testing;
using FileSystem::HashFileName;
using FileSystem::IdleUpdateTask;

constexpr uint32_t kLargeFileSize = 40 * kMiB;
constexpr const char* kRateLimit = "limit_rate 4m;";
constexpr uint32_t kManyFiles = 20'000;

// Like WaitUntil, but it looks seldom, for a condition that costs the file system some work to answer.
bool Poll(const std::function<bool()>& condition) {
    const Stopwatch watch;
    while (!condition()) {
        if (watch.Seconds() > 600) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

double SecondsToFetch(const ServedFile& file, Host& host) {
    host.Start();
    const double seconds = SecondsFor([&] { Require(host.Fetch(ServedFile::kName), "update a file"); });
    Require(host.Read(ServedFile::kName) == file.Content(), "store the right bytes");
    return seconds;
}

// How the files of a product of small files are asked for.
enum class Way {
    kScan,          // by the idle update
    kScanMissing,   // the same, and the file with the smallest id is missing on the mirror
    kIdleTask,      // by one idle task, whose list names them all
    kGroupMembers,  // by the idle update, as the members of one resource group whose package holds none of them
    kUpdateGroup,   // as requests in one update group
};

// A published product of small files. Its downloads are spread over subfolders, since Wine reads a whole folder for
// each file that is made in it.
struct ManyFiles : Product {
    static constexpr const char* kTask = "all";
    static constexpr const char* kGroup = "group";

    explicit ManyFiles(uint32_t fileCount, Way how = Way::kScan) : count(fileCount), way(how) {
        const std::string content = RandomContent(kSmallFileSize);
        std::vector<FileSystem::VERSION_FILE_RECORD> records;
        std::string list;
        AppendValue(list, count);
        for (uint32_t i = 0; i < count; ++i) {
            const PackedFile file = Pack(FileName(i), content);
            records.push_back({file.record.id, file.record.version, DownloadHeaderSize(1) + kSmallFileSize});
            AppendValue(list, file.record.id);
            Save(FileName(i), file);
        }
        if (way == Way::kScanMissing) {
            const auto smallest = std::ranges::min_element(records, {}, &FileSystem::VERSION_FILE_RECORD::id);
            std::filesystem::remove(
                DownloadPath(FileName(static_cast<uint32_t>(smallest - records.begin())), smallest->version));
        }

        VersionFileListing listing;
        if (way == Way::kGroupMembers) {
            const std::string package = BuildDownload({Pack(kGroup, "")});
            SaveFile(DownloadPath(kGroup, 1), package);
            listing.groups.push_back({.id = HashFileName(kGroup),
                                      .version = 1,
                                      .fullVersion = 1,
                                      .fullHeaderSize = DownloadHeaderSize(1),
                                      .fullTotalSize = static_cast<uint32_t>(package.size()),
                                      .members = records});
        } else {
            listing.files = records;
        }
        if (way == Way::kIdleTask) {
            const std::string name = std::string(kTask) + IdleUpdateTask::kListSuffix;
            const PackedFile file = Pack(name, list);
            listing.files.push_back(
                {file.record.id, file.record.version, DownloadHeaderSize(1) + file.record.storedSize});
            Save(name, file);
        }
        PublishVersionFile(BuildVersionFile(listing));
        server.emplace(*this, "location ~ ^/(..) { try_files /$1$uri $uri =404; }");
    }

    std::string DownloadPath(const std::string& name, uint16_t version) const {
        const std::string download = DownloadName(name, 0, version);
        return Folder() + '/' + download.substr(0, 2) + '/' + download;
    }

    void Save(const std::string& name, const PackedFile& file) const {
        SaveFile(DownloadPath(name, file.record.version), BuildDownload({file}));
    }

    // Until every file is current, but for the one that is missing.
    double SecondsPerFileToUpdate(Host& host) const {
        host.parameter.idleUpdateTasksEnabled = way == Way::kIdleTask;
        host.Start();
        const double seconds = SecondsFor([&] {
            switch (way) {
                case Way::kScan:
                case Way::kGroupMembers:
                    Require(host->StartIdleUpdate() && WaitUntil([&] { return host->IsIdleUpdateComplete(); }),
                            "update");
                    break;
                case Way::kScanMissing:
                    Require(host->StartIdleUpdate() && Poll([&] { return host->GetUpdatingCount() == 1; }), "update");
                    break;
                case Way::kIdleTask:
                    Require(host->AddIdleUpdateTask(kTask) && AskUntilIdleTasksEnd(host), "update");
                    break;
                case Way::kUpdateGroup:
                    for (uint32_t i = 0; i < count; ++i) {
                        Require(host->AddFileToUpdateGroup(FileName(i).c_str(), Host::kUpdateGroup), "ask");
                    }
                    Require(Poll([&] { return host->GetUpdatingCount() == 0; }), "update");
                    break;
            }
        });
        uint32_t ready = 0;
        for (uint32_t i = 0; i < count; ++i) ready += host->IsFileReady(FileName(i).c_str());
        Require(ready == count - (way == Way::kScanMissing), "update every file");
        return seconds / count;
    }

    double SecondsPerFileToUpdate() const {
        Host host(server->Port());
        return SecondsPerFileToUpdate(host);
    }

    // As a host that shows the progress in every frame.
    bool AskUntilIdleTasksEnd(Host& host) const {
        for (const Stopwatch watch; watch.Seconds() < 600;) {
            const Stopwatch call;
            FileSystem::UPDATE_PROGRESS progress;
            const bool ended = host->GetUpdateProgress(&progress) && host->IsIdleUpdateTaskListEmpty();
            slowestCall = std::max(slowestCall, call.Seconds());
            if (ended) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    const uint32_t count;
    const Way way;
    std::optional<ProductServer> server;
    mutable double slowestCall = 0;  // of the host during an idle task
};

// The rows of many files take long, so they have the fewest runs that still keep their verdicts steady.
constexpr int kManyFileRuns = 3;

// The reference of the rows of many files.
double SecondsPerFileOfHealthyScan() {
    static const ManyFiles files(2'000);
    return files.SecondsPerFileToUpdate();
}

Figures SecondsPerFileAgainstHealthyScan(const ManyFiles& files) {
    return Compare(
        kManyFileRuns, [&] { return files.SecondsPerFileToUpdate(); }, SecondsPerFileOfHealthyScan);
}

// The processor time of one second. It includes that of the update server, which runs in this process.
Figures ProcessorTimePerSecond() {
    const auto run = [] {
        const double before = ProcessorSeconds();
        const double seconds = SecondsFor([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });
        return (ProcessorSeconds() - before) / seconds;
    };
    return {Median(5, run), 1};
}

// The figures of several rows, from one run.
struct RunFigures {
    Figures perFile;
    Figures processorTime;
    Figures slowestCall;
};

const RunFigures& ScanWithOneMissing() {
    static const RunFigures figures = [] {
        const ManyFiles files(kManyFiles, Way::kScanMissing);
        const Figures perFile = SecondsPerFileAgainstHealthyScan(files);
        // From a run of its own, as the runs in turns end with the reference.
        Host host(files.server->Port());
        files.SecondsPerFileToUpdate(host);
        return RunFigures{.perFile = perFile, .processorTime = ProcessorTimePerSecond(), .slowestCall = {}};
    }();
    return figures;
}

const RunFigures& IdleTask() {
    static const RunFigures figures = [] {
        const ManyFiles files(kManyFiles, Way::kIdleTask);
        const Figures perFile = SecondsPerFileAgainstHealthyScan(files);
        return RunFigures{.perFile = perFile, .processorTime = {}, .slowestCall = {files.slowestCall}};
    }();
    return figures;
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

Figures UpdateWithOneMissing() {
    return ScanWithOneMissing().perFile;
}

Figures ProcessorTimeWhileRetrying() {
    return ScanWithOneMissing().processorTime;
}

Figures UpdateByIdleTask() {
    return IdleTask().perFile;
}

Figures SlowestCallDuringIdleTask() {
    return IdleTask().slowestCall;
}

Figures UpdateGroupMembers() {
    return SecondsPerFileAgainstHealthyScan(ManyFiles(kManyFiles, Way::kGroupMembers));
}

Figures UpdateByRequests() {
    return SecondsPerFileAgainstHealthyScan(ManyFiles(kManyFiles, Way::kUpdateGroup));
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
