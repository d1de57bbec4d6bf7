#include "tests/filesystem/update/Fixture.h"

namespace Testing {
namespace {

using FileSystem::Compression;

class MemoryTest : public UpdateTest {
protected:
    MemoryTest() {
        product.Put("packed", CompressibleContent(3000), {.method = Compression::kLzma, .scrambled = true});
        product.Put("repacked", CompressibleContent(3000, 2),
                    {.method = Compression::kSnappy, .wanted = Compression::kLzo, .checkOut = CheckOut{"bin/tool"}});
        product.Put("in blocks", RandomContent(2 * kBlockSize));
        product.Put("remote", RandomContent(2 * kBlockSize, 2), {.scrambled = true});
        product.Alias("alias", "packed");
        product.Group("in ranges", PutFiles(product, "large", 3, kBlockSize / 2));
        product.Group("in one piece", PutFiles(product, "small", 2, 100));
        product.PutIdleList("task", {"in ranges", "in blocks"});
        Publish();
    }

    // Any request may be refused, but once the file system is ready one shortage must cost no more than a retry.
    void Walk(Client& host) const {
        host->AddIdleUpdateTask("task");
        if (const OpenFile remote = host.OpenRemote("remote")) {
            ASSERT_TRUE(WaitUntil([&] { return !remote->IsLoading(); }));
            ASSERT_TRUE(!remote->IsLoaded() || ReadAvailable(*remote) == product.Content("remote"));
        }
        ASSERT_TRUE(host.Fetch("alias"));
        ASSERT_TRUE(host.FetchGroup("in one piece"));
        ASSERT_TRUE(WaitUntil([&] { return host->IsIdleUpdateTaskListEmpty(); }));
        ASSERT_TRUE(host.FetchAll());
        for (const std::string& name : product.Files()) {
            std::optional<std::string> content = host.Read(name);
            if (!content && host.allocator.HasFailed()) content = host.Read(name);
            ASSERT_TRUE(content == product.Content(name)) << name;
        }
    }
};

// The allocator itself aborts on a leak.
TEST_F(MemoryTest, AnUpdateSurvivesTheFailureOfAnyOneAllocation) {
    uint64_t n = 0;
    for (bool hasFailed = true; hasFailed;) {
        const TempFolder folder;
        Client host(folder.Path(), updateServer.Port());
        host.parameter.downloadRetries = 2;
        host.allocator.FailRequest(++n);
        if (host.Start()) {
            ASSERT_NO_FATAL_FAILURE(Walk(host)) << "request " << n << '\n' << host.log.Text();
        } else {
            ASSERT_TRUE(host.allocator.HasFailed()) << "request " << n << '\n' << host.log.Text();
        }
        host.Release();
        ASSERT_THAT(ListFolder(folder.Path()), testing::IsSubsetOf({"bin", "data_1.pak"})) << "request " << n;
        hasFailed = host.allocator.HasFailed();
    }
    std::printf("Failed each of %d requests in turn.\n", static_cast<int>(n - 1));
}

}  // namespace
}  // namespace Testing
