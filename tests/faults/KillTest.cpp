#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/filesystem/update/Fixture.h"
#include "tests/support/ChildProcess.h"

namespace Testing {
namespace {

constexpr int kFolders = 50;
constexpr int kReleasesPerFolder = 4;
constexpr uint32_t kFiles = 8;

// The allocations that come right before the making of a package, and before every write to one.
constexpr const char* kBeforeCreation = "FileSystem::PackageManager::CreateUpdatePackage";
constexpr const char* kBeforeWrite = "FileSystem::FileMapping::MapView";

[[noreturn]] void Die() {
    std::raise(SIGKILL);
    std::abort();
}

// Kills the process, from a thread of its own, some microseconds after a function's n-th allocation. A kill timed
// from outside would nearly always meet a process that is only waiting for the network.
class Fuse final : public FileSystem::IMemoryAllocator {
public:
    Fuse(std::string function, int n, int microseconds) : m_function(std::move(function)), m_countdown(n) {
        std::thread([this, microseconds] {
            while (m_countdown > 0) std::this_thread::yield();
            const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
            while (std::chrono::steady_clock::now() < end) {
            }
            Die();
        }).detach();
    }

    void* Alloc(uint32_t size, const char* function, int) override {
        if (function == m_function) --m_countdown;
        return std::malloc(size);
    }
    void Free(void* pointer) override { std::free(pointer); }

private:
    const std::string m_function;
    std::atomic<int> m_countdown;
};

// Arguments: the folder and the update server's port; for a victim also those of its fuse.
const ChildRole kUpdater("updater", [](const Arguments& arguments) {
    Client client(arguments[0], static_cast<uint16_t>(std::stoi(arguments[1])));
    std::optional<Fuse> fuse;
    if (arguments.size() > 2) {
        client.parameter.memoryAllocator =
            &fuse.emplace(arguments[2], std::stoi(arguments[3]), std::stoi(arguments[4]));
    }
    const bool updated = client.Start() && client.FetchAll();
    if (fuse) Die();
    if (!updated) std::fputs(client.log.Text().c_str(), stderr);
    return updated ? 0 : 1;
});

class KillTest : public testing::Test {
protected:
    int Draw(int limit) { return static_cast<int>(random() % limit); }

    // Every file changes. About half of them fit their old room, and the others need a new one.
    void PublishRelease(Scene& scene) {
        for (uint32_t i = 0; i < kFiles; ++i) {
            PackOptions form = {.scrambled = i % 2 == 1};
            if (i == 0) form.checkOut = CheckOut{"game.exe"};
            scene.product.Put("file" + std::to_string(i), RandomContent(1 + Draw(3 * kBlockSize), random()), form);
        }
        scene.Publish();
    }

    void UpdateAndKill(Scene& scene, bool duringCreation, bool besideAnother) {
        const Arguments plain = {scene.packageFolder, std::to_string(scene.updateServer.Port())};
        const Arguments fuse =
            duringCreation ? Arguments{kBeforeCreation, "1", std::to_string(Draw(8000))}
                           : Arguments{kBeforeWrite, std::to_string(1 + Draw(5 * kFiles)), std::to_string(Draw(200))};
        Arguments doomed = plain;
        doomed.insert(doomed.end(), fuse.begin(), fuse.end());

        ChildProcess victim(kUpdater, doomed);
        if (besideAnother) {
            EXPECT_EQ(ChildProcess(kUpdater, plain).Wait(), 0);
        }
        EXPECT_NE(victim.Wait(), 0);
        cutCreations += std::filesystem::exists(scene.packageFolder + "/data_1.pak.new");
    }

    void ExpectRecovery(Scene& scene) {
        ASSERT_TRUE(scene.client.Start()) << scene.client.log.Text();
        Names current = scene.product.Files();
        std::erase_if(current, [&](const std::string& name) { return !scene.client->IsFileReady(name.c_str()); });
        EXPECT_TRUE(Holds(scene.client, scene.product, current));
        cutUpdates += !current.empty() && current.size() < kFiles;

        ASSERT_TRUE(scene.client.FetchAll()) << scene.client.log.Text();
        EXPECT_TRUE(Holds(scene.client, scene.product, scene.product.Files()));
        scene.client.Release();
        EXPECT_TRUE(LoadFile(scene.packageFolder + "/game.exe") == scene.product.Content("file0"));
    }

    std::mt19937 random{1};
    int cutCreations = 0;
    int cutUpdates = 0;
};

TEST_F(KillTest, TheNextStartNeverServesWrongBytesAndEndsWithEveryFile) {
    for (int folder = 0; folder < kFolders; ++folder) {
        Scene scene;
        for (int release = 0; release < kReleasesPerFolder; ++release) {
            SCOPED_TRACE(testing::Message() << "folder " << folder << ", release " << release);
            PublishRelease(scene);
            UpdateAndKill(scene, /*duringCreation=*/release == 0 && folder % 2 == 0, /*besideAnother=*/folder % 3 == 2);
            ASSERT_NO_FATAL_FAILURE(ExpectRecovery(scene));
        }
    }
    std::printf("Of %d kills, %d left a package half made and %d a release half stored.\n",
                kFolders * kReleasesPerFolder, cutCreations, cutUpdates);
}

}  // namespace
}  // namespace Testing
