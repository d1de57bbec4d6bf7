// The way to the ready state, and Release from everywhere on it.
#include <atomic>

#include "filesystem/platform/Clock.h"
#include "tests/filesystem/update/Fixture.h"

namespace Testing {
namespace {

using namespace FileSystem;
using testing::IsEmpty;
using testing::SizeIs;

using LifecycleTest = UpdateTest;

UPDATE_PROGRESS VersionFileProgress(const Client& client) {
    UPDATE_PROGRESS progress;
    EXPECT_TRUE(client->GetVersionFileProgress(&progress));
    return progress;
}

// Lays the numbers end to end as a version file's bytes, so that a case can state a count with no
// records behind it, which a listing cannot express.
std::string Numbers(std::initializer_list<uint32_t> numbers) {
    std::string bytes;
    for (const uint32_t number : numbers) AppendValue(bytes, number);
    return bytes;
}

// Keeps the merge thread inside a merge until the file system begins to shut down.
class StallingConverter final : public IFileContentConverter {
public:
    explicit StallingConverter(const CapturedLog& log) : m_log(log) {}

    bool GetConvertedSize(uint32_t, const void*, uint32_t, uint32_t*) override {
        // Set before the wait, so a test that sees it knows that the merge thread is held here.
        entered = true;
        // Shutdown writes this line to the log, which makes it the signal to let go. The
        // conversion then fails, so the merge ends without a result.
        WaitUntil([&] { return m_log.Has("Exit Update Manager."); });
        return false;
    }
    bool Convert(uint32_t, const void*, uint32_t, void*, uint32_t*) override { return false; }

    // Written by the merge thread while the test's thread polls it.
    std::atomic<bool> entered = false;

private:
    const CapturedLog& m_log;
};

TEST_F(LifecycleTest, ASilentOrRefusingUpdateServerDoesNotHoldUpOneThatAnswers) {
    Publish();
    TestUpdateServer silent;
    silent.SetSilent(true);
    const Listener refusing;
    // The chain is built from its end because each address points to the next one. The client
    // meets the refusing server first, then the one that answers, then the silent one.
    SERVER_ADDRESS third = {silent.Host(), silent.Port()};
    SERVER_ADDRESS second = {silent.Host(), updateServer.Port(), &third};
    SERVER_ADDRESS first = {silent.Host(), refusing.Port(), &second};
    client.parameter.updateServers = &first;

    ASSERT_TRUE(client.Start());
    EXPECT_TRUE(client.log.Has("at server 127.0.0.1:" + std::to_string(updateServer.Port()) + '.'));
    // The refusal alone must not count as a failed query, since another server in the same round
    // answered.
    EXPECT_FALSE(client.log.Has("Query product information failed"));
}

// Uses a bare Scene instead of UpdateTest, whose SkippedPauses member would do away with the very
// waits that are measured here.
TEST(LifecycleWithPausesTest, TheWaitsBetweenQueriesFollowTheClockAndEndInFailure) {
    Scene scene;
    Client& client = scene.client;
    // With no server to ask, each query fails by itself and only the waits between the tries take
    // time.
    client.parameter.updateServers = nullptr;
    ASSERT_TRUE(client.Create());

    // Waits that counted their sleeps would outlast 100,000 of these looks.
    int looks = 0;
    WaitUntil([&] {
        Clock::Advance(1000);
        // The limit on looks ends the loop even if the state never changes, and the assertion
        // below then reports it.
        return client->GetState() == kStateFailed || ++looks == 30000;
    });
    ASSERT_EQ(client->GetState(), kStateFailed);
    EXPECT_EQ(client.log.Count("2: Query product information failed \"product\"."), 100u);
    EXPECT_TRUE(client.log.Has("No more retry, Query product information failed."));
    EXPECT_TRUE(VersionFileProgress(client).failed);
    // A file system that has failed takes no further work.
    EXPECT_FALSE(client->StartIdleUpdate());
}

TEST_F(LifecycleTest, AVersionFileThatNeverArrivesWholeFailsTheFileSystem) {
    Publish();
    // The offset is that of the first byte after the header, so the header arrives intact and the
    // content does not. With no count given, the retries are damaged like the first try.
    Damage(kVersionFileName, kSingleHeaderSize);
    client.parameter.waitForReady = true;

    EXPECT_FALSE(client.Create());
    // One first try and 100 retries.
    EXPECT_THAT(Ranges(kVersionFileName), SizeIs(101));
    EXPECT_TRUE(client.log.Has("Update version file failed, no more retry."));
    EXPECT_TRUE(client.log.Has("Wait for ready failed."));
}

TEST_F(LifecycleTest, BaseUrlsThatAFileNameWouldTurnIntoAnotherAddressAreNeverTried) {
    Publish();
    // Each download's name would become a part of the host or of the port.
    updateServer.SetAnswer(AnswerFor(product, {"http://", "http://127.0.0.1:"}));
    client.parameter.waitForReady = true;

    EXPECT_FALSE(client.Create());
    EXPECT_TRUE(client.log.Has("Update version file failed, no more retry."));
    // A base URL that was tried and failed would have left a line about connecting, so its absence
    // shows that both were turned down beforehand.
    EXPECT_FALSE(client.log.Has("Connecting"));
}

TEST_F(LifecycleTest, AVersionFileThatCannotReplaceTheStoredOneFailsTheFileSystemAtOnce) {
    Publish();
    // An announced 0 keeps the product's own version, which is 1. The other case is beyond 65535,
    // the highest version: cut to 16 bits, 70000 would become 4464, which is above 9 and would
    // pass for an update.
    const std::pair<uint32_t, std::string> kCases[] = {
        {0, "the server's version 1 cannot replace the stored version 9."},
        {70000, "the server's version 70000 cannot replace the stored version 9."},
    };
    // The base package brings the stored version 9 that both announcements are measured against.
    Install({Pack(kVersionFileName, BuildVersionFile({}), {.version = 9})});
    // Allows plenty of retries, so that a single failure line below means the client gave up by
    // decision and not for want of tries.
    client.parameter.downloadRetries = 100;
    for (const auto& [announced, line] : kCases) {
        UpdateAnswer answer = AnswerFor(product, {mirror.Url()});
        if (announced != 0) answer.version = announced;
        updateServer.SetAnswer(answer);

        EXPECT_FALSE(client.Start()) << line;
        EXPECT_EQ(client.log.Count("2: Update version file failed: " + line), 1u);
        // The announced version alone settles it, so the version file is not even requested.
        EXPECT_THAT(Ranges(kVersionFileName), IsEmpty()) << line;
    }
}

TEST_F(LifecycleTest, OneBadTryOfTheVersionFileIsNotHeldAgainstLaterProgress) {
    product.Put("file", "content");
    Publish();
    // Only the first reply is damaged, so the second try succeeds.
    Damage(kVersionFileName, kSingleHeaderSize, 1);

    ASSERT_TRUE(client.Start());
    EXPECT_TRUE(client.log.Has("Update version file failed, wait for one second to retry(1/100)."));
    // The failed try must leave no mark on the version file or on the total, or a host would
    // report an update as failed that is going well.
    EXPECT_FALSE(client->IsFileUpdateFailed(kVersionFileName));
    EXPECT_FALSE(TotalProgress().failed);
    EXPECT_TRUE(client.FetchAll());
}

TEST_F(LifecycleTest, AnUnsoundVersionFileFailsTheFileSystemBeforeItsCountsAreBelieved) {
    const VERSION_FILE_RECORD file = {HashFileName("file"), 1, 100};
    const VERSION_FILE_RECORD alias = {HashFileName("alias"), 1, 100};
    const ResourceGroupListing group = {.id = 7, .version = 1, .fullVersion = 1, .members = {file}};
    // The start of a version file with one group, up to the point where its counts of variants and
    // members follow. The cases append counts of their own to it.
    const std::string groupHead = Numbers({0, 1, 7, 0, 0x10001, 68, 100});
    const std::string sound = BuildVersionFile({.groups = {group}});

    // The counts of 50,000,000 have no records behind them. The wrapping count is chosen for
    // 32-bit arithmetic: 0x20000001 records of, say, 16 bytes make 0x200000010 bytes, which is cut
    // to 16, so a check on the wrapped product would find enough bytes in the file. The later
    // cases are well formed, but their records contradict each other.
    const std::pair<const char*, std::string> kCases[] = {
        {"empty", ""},
        {"cut short", sound.substr(0, sound.size() - 1)},
        {"many files", Numbers({0, 0, 50'000'000})},
        {"many variants", groupHead + Numbers({50'000'000, 0, 0})},
        {"many members", groupHead + Numbers({0, 50'000'000, 0})},
        {"members whose size wraps", groupHead + Numbers({0, 0x20000001, 1, 2, 3, 4, 5, 6, 7, 8})},
        {"a group that cannot reach its version",
         BuildVersionFile({.groups = {{.id = 7, .version = 7, .fullVersion = 5, .variants = {{3}, {6}}}}})},
        {"a group twice", BuildVersionFile({.groups = {group, group}})},
        {"a member in the file list", BuildVersionFile({.groups = {group}, .files = {file}})},
        {"itself in the file list", BuildVersionFile({.files = {{kVersionFileId, 1, 100}}})},
        {"an alias twice", BuildVersionFile({.links = {{file, {alias, alias}}}})},
        // The packages keep a group's version under its id, where a file's would be.
        {"a group among its own members",
         BuildVersionFile({.groups = {{.id = 7, .version = 1, .fullVersion = 1, .members = {file, {7, 1, 100}}}}})},
        {"a group as a link's target", BuildVersionFile({.links = {{{7, 1, 100}, {alias}}}, .groups = {group}})},
        {"a group in the file list", BuildVersionFile({.groups = {group}, .files = {{7, 1, 100}}})},
    };
    for (const auto& [fault, content] : kCases) {
        product.PublishVersionFile(content);
        Announce();
        EXPECT_FALSE(client.Start()) << fault;
        EXPECT_EQ(client->GetState(), kStateFailed) << fault;
        // Even at one byte each, 50,000,000 records would go far beyond these 4 MiB, so the limit
        // shows that a count is held against the file's length before memory is taken for it.
        EXPECT_LT(client.allocator.PeakBytes(), 4u << 20) << fault;
    }
    // The file that several cases were derived from is accepted, so they failed for their fault
    // and not for something they share with it. It also shows that the refused ones don't stand in
    // the way of a good release.
    product.PublishVersionFile(sound);
    Announce();
    EXPECT_TRUE(client.Start());
}

TEST_F(LifecycleTest, AVersionFileThatListsItselfAnywhereIsRefusedAndLeavesTheNextReleaseFree) {
    // Removed at the highest version, which nothing stored may stand above.
    const VERSION_FILE_RECORD itself = {kVersionFileId, 65535, 100 | VERSION_FILE_RECORD::kRemovedFlag};
    const VERSION_FILE_RECORD file = {HashFileName("file"), 1, 100};
    const std::pair<const char*, VersionFileListing> kCases[] = {
        {"a group's member", {.groups = {{.id = 7, .version = 1, .fullVersion = 1, .members = {file, itself}}}}},
        {"a link's target", {.links = {{itself, {file}}}}},
        {"an alias", {.links = {{file, {itself}}}}},
        {"a group's id",
         {.groups = {{.id = kVersionFileId, .version = 65535, .fullVersion = 65535, .members = {file}}}}},
    };
    for (const auto& [list, listing] : kCases) {
        // Each case has a folder of its own, so whatever one leaves in its packages cannot decide
        // the next.
        Client host(home / list, updateServer.Port());
        product.PublishVersionFile(BuildVersionFile(listing));
        Announce();
        EXPECT_FALSE(host.Start()) << list;
        // The same host now gets an ordinary listing. Had the refused file's record been stored,
        // it would hold the version file at 65535, and this start would fail.
        product.PublishVersionFile(BuildVersionFile({.files = {file}}));
        Announce();
        EXPECT_TRUE(host.Start()) << list;
    }
}

// An earlier release took such files, and a base package may bring one. What the packages hold loads, with updating off
// and against a server that has nothing newer, and its records of itself stand in for nothing, a removal least of all.
TEST_F(LifecycleTest, AStoredVersionFileThatListsItselfLoadsWithUpdatingOffAndOn) {
    const VERSION_FILE_RECORD itself = {kVersionFileId, 65535, 100 | VERSION_FILE_RECORD::kRemovedFlag};
    const VERSION_FILE_RECORD file = {HashFileName("file"), 1, 100};
    const VERSION_FILE_RECORD other = {HashFileName("other"), 1, 100};
    const std::pair<const char*, VersionFileListing> kCases[] = {
        {"a group's member",
         {.groups = {{.id = 7, .version = 1, .fullVersion = 1, .members = {other, itself}}}, .files = {file}}},
        {"a link's target", {.links = {{itself, {other}}}, .files = {file}}},
        {"an alias", {.links = {{other, {itself}}}, .files = {file}}},
    };
    constexpr uint16_t kStoredVersion = 3;
    Publish();
    UpdateAnswer answer = AnswerFor(product, {mirror.Url()});
    // The server announces exactly the stored version, so a host with updating on has nothing to
    // download and must work with the version file it holds.
    answer.version = kStoredVersion;
    updateServer.SetAnswer(answer);
    for (const auto& [list, listing] : kCases) {
        const std::string packagePath = home / (std::string(list) + ".pak");
        SaveFile(packagePath,
                 BuildPackage({Pack(kVersionFileName, BuildVersionFile(listing), {.version = kStoredVersion}),
                               Pack("file", "content")}));
        // Declared before the host, and so destroyed after it, because the host's parameters point
        // at it.
        PACKAGE_PARAMETER package = {.path = packagePath.c_str()};
        Client host(home / list, updateServer.Port());
        host.parameter.packages = &package;
        // The second start with updating on would fail, had the first stored a removal of the version file.
        for (const bool updates : {false, true, true}) {
            host.parameter.updateEnabled = updates;
            EXPECT_TRUE(host.Start()) << list << (updates ? ", updating" : ", offline");
            EXPECT_EQ(host->GetState(), kStateReady) << list;
            // The base package's file is served in each of the three starts, although the same
            // version file also lists itself as removed.
            EXPECT_EQ(host.Read("file"), "content") << list;
        }
    }
    // Checked once for all cases: neither the version file nor the content was fetched in place of
    // the stored ones.
    EXPECT_THAT(mirror.Downloads(), IsEmpty());
}

// A record that a later one replaces, or one of a file that is refused, must not remove the file from the packages.
TEST_F(LifecycleTest, OnlyTheRecordsThatStandInAnAcceptedVersionFileRemoveFiles) {
    // Turns a copy of the first listed record into a removal at the highest version. If it were
    // wrongly applied, no later release could stand above it and the file would be lost for good.
    const auto removed = [](const VersionFileListing& listing) {
        VERSION_FILE_RECORD record = listing.files.at(0);
        record.version = 65535;
        record.sizeAndFlag |= VERSION_FILE_RECORD::kRemovedFlag;
        return record;
    };
    const std::tuple<const char*, bool, std::function<void(VersionFileListing&)>> kCases[] = {
        // The file list repeats a link's target.
        {"refused", false, [&](VersionFileListing& listing) { listing.links = {{removed(listing)}}; }},
        {"replaced", true,
         [&](VersionFileListing& listing) {
             // Two links share one target, and the second, with the genuine record, replaces the
             // removal. The links are filled before the list is cleared because they copy their
             // records from it, and it is cleared because a target repeated there would get the
             // version file refused, as in the first case.
             listing.links = {{removed(listing)}, {listing.files.at(0)}};
             listing.files.clear();
         }},
    };
    for (const auto& [fault, accepted, edit] : kCases) {
        Client host(home / fault, updateServer.Port());
        // The content is named after the case, so that each round publishes something new for the
        // file.
        product.Put("file", fault);
        Publish();
        ASSERT_TRUE(host.Start() && host.Fetch("file")) << fault;

        PublishEdited(edit);
        // Both outcomes matter: the refused listing stops the start, while the replaced one is
        // accepted. In neither may the removal reach the packages.
        EXPECT_EQ(host.Start(), accepted) << fault;
        product.Put("file", std::string(fault) + " and mended");
        Publish();
        ASSERT_TRUE(host.Start()) << fault;
        // The mended release has a version far below 65535, so it arrives only if the removal was
        // not stored.
        EXPECT_TRUE(host.Fetch("file")) << fault;
        EXPECT_EQ(host.Read("file"), std::string(fault) + " and mended");
    }
}

TEST_F(LifecycleTest, UpdateGroupsWithoutANameOrWithTheSameNameFailTheCreation) {
    for (const char* name : {static_cast<const char*>(nullptr), "DEFAULT"}) {
        GROUP_PARAMETER second = {name};
        // Linked anew in each round, because the second group lives only as long as the round.
        client.parameter.updateGroups->next = &second;
        EXPECT_FALSE(client.Create());
        // A creation that fails half way has to give back what it had allocated by then.
        EXPECT_EQ(client.allocator.LiveBlocks(), 0u);
    }
}

TEST_F(LifecycleTest, WithUpdatingOffNothingIsAskedOrFetched) {
    // The mirror offers a newer version than the one installed, so a client that asked after all
    // would have something to fetch and would be noticed.
    product.Put("file", "new", {.version = 2});
    Publish();
    Install({Pack("file", "old")});
    client.parameter.updateEnabled = false;

    ASSERT_TRUE(client.Start());
    EXPECT_EQ(client.Read("file"), "old");
    // With updating off, what the packages hold counts as current, so there is nothing to wait
    // for.
    EXPECT_TRUE(client.Fetch("file"));
    EXPECT_TRUE(VersionFileProgress(client).complete);
    // Released before the counts are read, so that no late request can slip in after the check.
    client.Release();
    EXPECT_EQ(updateServer.Queries(), 0);
    EXPECT_THAT(mirror.Downloads(), IsEmpty());
}

TEST_F(LifecycleTest, ReleaseEndsAQueryAndTheDownloadOfTheVersionFile) {
    Publish();
    updateServer.SetSilent(true);
    ASSERT_TRUE(client.Create());
    // Both conditions are needed for the release to fall inside the query: the server has received
    // it, and the client is still waiting for the answer.
    ASSERT_TRUE(WaitUntil([&] { return updateServer.Queries() == 1 && client->GetState() == kStateQueryingServers; }));
    // Until a version file has arrived, the client doesn't know even this name.
    EXPECT_FALSE(client->IsFileExist(kVersionFileName));
    client.Release();
    EXPECT_EQ(client.allocator.LiveBlocks(), 0u);

    updateServer.SetSilent(false);
    // The reply stops after 50 bytes, so the download stays unfinished for as long as the test
    // likes.
    mirror.StallAt(product.Download(kVersionFileName), 50);
    ASSERT_TRUE(client.Create());
    // Waiting for exactly 50 bytes makes sure that the release interrupts a transfer under way and
    // not one about to begin.
    ASSERT_TRUE(WaitUntil([&] { return VersionFileProgress(client).done == 50; }));
    EXPECT_EQ(VersionFileProgress(client).total, product.DownloadSize(kVersionFileName));
    EXPECT_FALSE(VersionFileProgress(client).complete);
    EXPECT_EQ(client->GetState(), kStateUpdatingVersionFile);
    client.Release();
    EXPECT_EQ(client.allocator.LiveBlocks(), 0u);
}

TEST_F(LifecycleTest, ReleaseInTheMiddleOfDownloadsAndMergesLeavesNothingBehind) {
    // The convert type sends this file through the converter below, which is what holds up the
    // merge thread.
    product.Put("converted", "content", {.convertType = 1});
    product.Put("large", RandomContent(3 * kBlockSize));
    // Eight members of half a block make 262,144 bytes, four blocks, so the stall three blocks
    // into the download leaves part of the group missing.
    product.Group("group", PutFiles(product, "member", 8, kBlockSize / 2));
    Publish();
    StallingConverter converter(client.log);
    client.parameter.fileContentConverter = &converter;
    mirror.StallAt(product.Download("large"), 1000);
    mirror.StallAt(product.Download("group"), 3 * kBlockSize);
    ASSERT_TRUE(client.Start());

    client->AddFileToUpdateGroup("converted", Client::kUpdateGroup);
    // The merge thread has to be caught before more work is added, so that whatever arrives from
    // here on has to wait behind it.
    EXPECT_TRUE(WaitUntil([&] { return converter.entered.load(); }));
    client->AddGroupToUpdateGroup("group", Client::kUpdateGroup);
    client->AddIdleUpdateTask("task");
    // Gives up ownership without closing the file, as a careless host might. Release must free it
    // all the same, and the pointer must not be used afterwards.
    IReadFile* forgotten = client.OpenRemote("large").release();
    // By now one file is partly readable, the group is partly fetched and a merge is stuck, so the
    // release meets all three at once.
    EXPECT_TRUE(WaitUntil([&] { return forgotten->GetAvailableSize() > 0 && Ranges("group").size() >= 4; }));
    client.Release();
    EXPECT_EQ(client.allocator.LiveBlocks(), 0u);
}

TEST_F(LifecycleTest, AnUpdateThatIsReleasedAgainAndAgainStillEndsCorrect) {
    PutFiles(product, "large", 4, 3 * kBlockSize, {.wanted = Compression::kLzo});
    product.Group("group", PutFiles(product, "member", 40, 9000));
    Publish();

    // Each run is cut off a few log lines later than the one before.
    for (size_t lines = 0; lines < 150; lines += 5) {
        // The log goes on growing from run to run, so the limit is counted from the lines already
        // there. The 30 runs allow 0, 5, 10 and so on up to 145 further lines.
        const size_t end = client.log.Count("") + lines;
        ASSERT_TRUE(client.Create());
        ASSERT_TRUE(WaitUntil([&] {
            // Asked again on each look, because the client may not be ready yet when Create
            // returns.
            client->StartIdleUpdate();
            // Later runs may find everything fetched and have too little left to log, so
            // completion ends the wait as well.
            return client.log.Count("") >= end || client->IsIdleUpdateComplete();
        }));
        client.Release();
        ASSERT_EQ(client.allocator.LiveBlocks(), 0u);
    }
    // Verification is on for the last run only, which takes over whatever the interrupted ones
    // left in the folder and has to complete it.
    client.parameter.verifyEnabled = true;
    ASSERT_TRUE(client.Start() && client.FetchAll());
    EXPECT_TRUE(Holds(client, product, product.Files()));
}

}  // namespace
}  // namespace Testing
