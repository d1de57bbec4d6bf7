#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "tests/filesystem/update/Fixture.h"

namespace Testing {
namespace {

using FileSystem::IFileSystem;
using testing::ElementsAre;

constexpr uint32_t kMiB = 1 << 20;

// While one lives no file can grow beyond 1 MiB. As on a full disk, the space of a package that exists stays usable.
class FullDisk {
public:
    FullDisk() {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_before);
        const rlimit limit = {kMiB, m_before.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk() { Empty(); }

    // From any thread.
    void Empty() const { setrlimit(RLIMIT_FSIZE, &m_before); }

private:
    rlimit m_before;
};

using FullDiskTest = UpdateTest;

TEST_F(FullDiskTest, APackageThatCannotBeMadeFailsItsFileAndHarmsNoOther) {
    const Names files = PutFiles(product, "file", 2, 6 * kMiB);  // one fills the first package
    Publish();
    ASSERT_TRUE(client.Start() && client.Fetch("file0"));
    {
        const FullDisk full;
        EXPECT_FALSE(client.Fetch("file1"));
        EXPECT_THAT(Collect(&IFileSystem::PopFailedFiles, 1), ElementsAre("file1"));
        EXPECT_TRUE(client.log.Has("2: Open package file \"" + packageFolder + "/data_2.pak\" failed."));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(packageFolder), {}), 1);
        EXPECT_TRUE(Holds(client, product, {"file0"}));
    }
    client->ResetFailedUpdates();
    EXPECT_TRUE(client.Fetch("file1"));
    EXPECT_TRUE(Holds(client, product, files));
}

// By the next try there is room again, which the retry needs: the record had nowhere to go only for a moment.
TEST_F(FullDiskTest, ADiskThatIsFullForAMomentFailsOnlyThatTry) {
    const Names files = PutFiles(product, "file", 2, 6 * kMiB);
    Publish();
    client.parameter.downloadRetries = 1;
    ASSERT_TRUE(client.Start() && client.Fetch("file0"));
    const FullDisk full;
    mirror.Tamper([&](const Mirror::Request& request, auto&) {
        if (request.range.empty()) full.Empty();  // the retry asks for the whole file
    });
    EXPECT_TRUE(client.Fetch("file1"));
    EXPECT_EQ(std::ranges::count(Ranges("file1"), ""), 1);
    EXPECT_TRUE(Holds(client, product, files));
}

TEST_F(FullDiskTest, WithoutRoomForAFirstPackageTheStartFails) {
    Publish();
    const FullDisk full;
    EXPECT_FALSE(client.Start());
    EXPECT_EQ(client->GetState(), FileSystem::kStateFailed);
}

TEST_F(FullDiskTest, ACheckOutThatCannotBeWrittenIsReportedAndMadeUpForAtTheNextStart) {
    const std::string content = RandomContent(2 * kMiB);
    product.Put("game", content, {.checkOut = CheckOut{"game.exe"}});
    Publish();
    ASSERT_TRUE(client.Start());
    {
        const FullDisk full;
        client.Fetch("game");
        EXPECT_TRUE(Holds(client, product, {"game"}));
        EXPECT_FALSE(client->ExtractFile("game", (home / "extracted").c_str()));
        client.Release();  // waits for the check-out
    }
    EXPECT_TRUE(client.log.Has("2: Write file failed when process downloaded unpackaged file"));
    EXPECT_FALSE(LoadFile(packageFolder + "/game.exe"));

    ASSERT_TRUE(client.Start());
    EXPECT_TRUE(LoadFile(packageFolder + "/game.exe") == content);
}

}  // namespace
}  // namespace Testing
