// Whole products, behind an update server and a real nginx.
#include <filesystem>

#include "tests/filesystem/update/Fixture.h"
#include "tests/support/ChildProcess.h"

namespace Testing {
namespace {

using namespace FileSystem;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// Files in every stored form, below and above the block size, alone and in groups.
void PutVariedFiles(Product& product) {
    // Where a form names both a method and a wanted one, they differ, so the file is published in
    // one form and wanted in another.
    const std::pair<std::string, PackOptions> kForms[] = {
        {"stored", {}},
        {"lzo", {.method = Compression::kLzo}},
        {"lzma", {.method = Compression::kLzma}},
        {"snappy", {.method = Compression::kSnappy, .scrambled = true}},
        {"scrambled", {.scrambled = true}},
        {"repacked", {.method = Compression::kSnappy, .wanted = Compression::kLzo, .scrambled = true}},
    };
    Names smallMembers;
    Names largeMembers;
    for (const auto& [name, form] : kForms) {
        PutFiles(product, "small/" + name, 2, 1000, form);
        // The digit seeds the random part, so the two files of a pair differ. Each has 65,536
        // bytes that hardly shrink and 5,000 equal ones that shrink to almost nothing.
        for (const char digit : {'0', '1'}) {
            // Compression pays off, and still leaves more than a block.
            product.Put("large/" + name + digit, RandomContent(kBlockSize, digit) + std::string(5000, digit), form);
        }
        // Of each pair only the file ending in 1 joins a group. The one ending in 0 stays on its
        // own, so each form is fetched both ways.
        smallMembers.push_back("small/" + name + '1');
        largeMembers.push_back("large/" + name + '1');
    }
    // A file without content still has to arrive and become ready like the others.
    product.Put("empty", "");
    product.Put("game.exe", CompressibleContent(5000),
                {.method = Compression::kLzo, .checkOut = CheckOut{"bin/game.exe"}});
    product.Group("small", smallMembers);
    product.Group("large", largeMembers);
    // The alias points at a file outside the groups, so a new version of that file changes the
    // alias and leaves the groups alone.
    product.Alias("other name", "small/lzo0");
}

// What a host may do at any moment, for ThreadSanitizer to see beside the workers.
void AskEverything(const Client& client, const std::string& name) {
    UPDATE_PROGRESS progress;
    char buffer[64];
    ASSERT_TRUE(client->GetFileUpdateProgress(name.c_str(), &progress));
    EXPECT_LE(progress.done, progress.total) << name;
    ASSERT_TRUE(client->GetResourceGroupProgress("large", &progress));
    EXPECT_LE(progress.done, progress.total);
    ASSERT_TRUE(client->GetUpdateProgress(&progress));
    EXPECT_LE(progress.done, progress.total);
    EXPECT_FALSE(progress.failed);
    EXPECT_FALSE(client->IsIdleUpdating());
    client->GetVersionFileProgress(&progress);
    client->GetUpdatingCount();
    client->GetDownloadSpeed();
    client->AddFileToUpdateGroup(name.c_str(), Client::kUpdateGroup);
    client->AddGroupToUpdateGroup("small", Client::kUpdateGroup);
    client->PopFinishedFiles(buffer, sizeof buffer);
    client->AddIdleUpdateTask("none");
    client->IsIdleUpdateTaskListEmpty();
    client->ResetFailedUpdates();
    // Opened in whatever state the file is in, read as far as it has come and closed again on
    // return.
    const OpenFile file = client.OpenRemote(name);
    ASSERT_TRUE(file) << name;
    ReadAvailable(*file);
}

// Runs in a process of its own, with the folder, the server's port and the path of a marker file
// as arguments. It builds the product again instead of receiving it, so the calls here must match
// those of the test that starts it. The exit code is 0 only if the files it ends up with are
// intact.
const ChildRole kUpdater("updater", [](const Arguments& arguments) {
    Product product;
    PutVariedFiles(product);
    PutFiles(product, "many/", 100, 3000);
    Client client(arguments[0], static_cast<uint16_t>(std::stoi(arguments[1])));
    // Written before the start, so the waiting parent goes ahead while this process still has its
    // update to do.
    SaveFile(arguments[2], "");
    return client.Start() && client.FetchAll() && Holds(client, product, product.Files()) ? 0 : 1;
});

class ProductTest : public testing::Test {
protected:
    // The product is filled but not yet published, so that a test can add to it first.
    ProductTest() { PutVariedFiles(product); }

    Product product;
    TempFolder home;
};

TEST_F(ProductTest, ArrivesIntactInAnEmptyFolderWhileTheHostAsksQuestions) {
    product.Publish();
    ProductServer server(product);
    // Neither part of this path exists yet, so the client has to create both.
    Client client(home / "new/folder", server.Port());
    client.parameter.waitForReady = true;
    ASSERT_TRUE(client.Create());
    ASSERT_EQ(client->GetState(), kStateReady);
    EXPECT_EQ(server.UpdateServer().LastProduct(), Client::kProductName);
    // Once the version file is in, the file is known, but until its content arrives it is neither
    // ready nor readable. An empty file is the sharpest test of this, since a missing one could
    // pass for it.
    EXPECT_TRUE(client->IsFileExist("empty"));
    EXPECT_FALSE(client->IsFileReady("empty"));
    EXPECT_FALSE(client.Read("empty"));

    const Names files = product.Files();
    size_t turn = 0;
    ASSERT_TRUE(client->StartIdleUpdate());
    ASSERT_TRUE(WaitUntil([&] {
        // One file per look, starting over after the last, so that questions meet files that are
        // waiting, arriving and done.
        AskEverything(client, files[turn++ % files.size()]);
        // Stops at the first failure, which would otherwise be repeated on each look until the
        // time runs out.
        return HasFailure() || client->IsIdleUpdateComplete();
    }));

    EXPECT_TRUE(Holds(client, product, files));
    EXPECT_TRUE(Holds(client, product, {"other name"}));
    EXPECT_TRUE(client->IsResourceGroupReady("small"));
    EXPECT_TRUE(client->IsResourceGroupReady("large"));
    EXPECT_EQ(client->GetUpdatingCount(), 0u);
    // Lines that report failures begin this way, so an undisturbed update must write none.
    EXPECT_EQ(client.log.Count("2: "), 0u) << client.log.Text();
    client.Release();
    EXPECT_EQ(LoadFile(home / "new/folder/bin/game.exe"), product.Content("game.exe"));
}

TEST_F(ProductTest, ANewReleaseFetchesOnlyWhatChanged) {
    product.Publish();
    ProductServer first(product);
    Client earlier(home.Path(), first.Port());
    ASSERT_TRUE(earlier.Start() && earlier.FetchAll());
    earlier.Release();

    // A second server starts with an empty list of requests, so the first client's downloads don't
    // blur what this one asks for.
    ProductServer server(product);
    Client client(home.Path(), server.Port());
    ASSERT_TRUE(client.Start());
    // Ready before anything is fetched: the group's state is restored from the packages the
    // earlier client left.
    EXPECT_TRUE(client->IsResourceGroupReady("large"));
    ASSERT_TRUE(client.FetchAll());
    // Not even the version file is asked for again, as the stored one is already of the announced
    // version.
    EXPECT_THAT(server.TakeRequests(), IsEmpty());

    // One change of each kind: a lone file with an alias, a member of a group, a checked-out file
    // and a file that did not exist before.
    product.Put("small/lzo0", "the target of an alias");
    product.Put("large/stored1", "a member");
    product.Put("game.exe", "a loose file", {.checkOut = CheckOut{"bin/game.exe"}});
    product.Put("new", "a new file");
    product.Publish();
    server.Announce();

    ASSERT_TRUE(client.Start());
    // The changed file lies under the same prefix but is not a member, so this group stays ready.
    EXPECT_TRUE(client->IsResourceGroupReady("small"));
    EXPECT_FALSE(client->IsResourceGroupReady("large"));
    EXPECT_FALSE(client.Read("other name")) << "an outdated file is served";
    ASSERT_TRUE(client.FetchAll());
    EXPECT_TRUE(Holds(client, product, product.Files()));
    EXPECT_TRUE(Holds(client, product, {"other name"}));
    // The two numbers are the versions a download leads from and to. Files come whole, from 0,
    // while the group the client holds at version 1 needs only the step from 1 to 2. The changed
    // member is not requested by itself, and the order is left open because downloads run side by
    // side.
    EXPECT_THAT(
        server.TakeRequests(5),
        UnorderedElementsAre(DownloadName(kVersionFileName, 0, 2), DownloadName("small/lzo0", 0, 2),
                             DownloadName("large", 1, 2), DownloadName("game.exe", 0, 2), DownloadName("new", 0, 1)));
    client.Release();
    // The copy outside the packages follows the new release too.
    EXPECT_EQ(LoadFile(home / "bin/game.exe"), "a loose file");
}

TEST_F(ProductTest, TwoProcessesUpdateOneFolderAtOnce) {
    // The same files as in the updater's own product. Their number gives both processes enough
    // work to overlap.
    PutFiles(product, "many/", 100, 3000);
    product.Publish();
    ProductServer server(product);
    const std::string folder = home / "packages";

    ChildProcess other(kUpdater, {folder, std::to_string(server.Port()), home / "started"});
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(home / "started"); }));
    Client client(folder, server.Port());
    ASSERT_TRUE(client.Start() && client.FetchAll()) << client.log.Text();
    // Waits for the other process to end, so that nothing writes to the folder any more when it is
    // checked below.
    EXPECT_EQ(other.Wait(), 0);
    EXPECT_TRUE(Holds(client, product, product.Files()));

    client.parameter.verifyEnabled = true;
    // A new start has to rely on what is stored in the folder instead of what the first run still
    // had in memory.
    ASSERT_TRUE(client.Start());
    EXPECT_TRUE(Holds(client, product, product.Files())) << "what the two left behind is damaged";
}

}  // namespace
}  // namespace Testing
