// What is fetched when, and what the host is told about it.
#include <filesystem>

#include "tests/filesystem/update/Fixture.h"

namespace Testing {
namespace {

using namespace FileSystem;
using testing::_;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::FieldsAre;
using testing::IsEmpty;
using testing::SizeIs;
using testing::UnorderedElementsAreArray;

// Queues requests with the client and checks in which order they are downloaded, in which result
// list they end and what the progress figures say. Several tests call StartBusy, which blocks the
// one downloader with a stalled file, so that requests pile up and their order is decided by the
// client and not by timing. It also publishes, so files have to be put into the product before it
// is called. After the mirror resumes, its list of downloads is compared with the expected one.
// Failures are made with Tamper or Damage, and removals by publishing a further release.
constexpr const char* kDefault = Client::kUpdateGroup;

class SchedulingTest : public UpdateTest {
protected:
    // Starts with one downloader, and keeps that busy until the mirror resumes.
    bool StartBusy() {
        product.Put("plug", "content");
        Publish();
        // At 0 not one byte of the plug comes through, so it cannot finish early.
        mirror.StallAt(product.Download("plug"), 0);
        client.parameter.downloaderCount = 1;
        // Returns only once the mirror has the request. Before that, a request added by the test
        // could still take the downloader first.
        return client.Start() && client->AddFileToUpdateGroup("plug", kDefault) && WaitForRequest("plug");
    }

    // Keeps the order of the names, as some callers compare it with the order of the downloads.
    Names DownloadsOf(const Names& names) const {
        Names downloads;
        for (const std::string& name : names) downloads.push_back(product.Download(name));
        return downloads;
    }

    UPDATE_PROGRESS FileProgress(const char* name) const {
        UPDATE_PROGRESS progress;
        EXPECT_TRUE(client->GetFileUpdateProgress(name, &progress));
        return progress;
    }

    UPDATE_PROGRESS GroupProgress(const char* name) const {
        UPDATE_PROGRESS progress;
        EXPECT_TRUE(client->GetResourceGroupProgress(name, &progress));
        return progress;
    }

    bool WaitForIdleTasks() const {
        // A task leaves the list when it has ended, whether or not all that it names could be
        // fetched.
        return WaitUntil([&] { return client->IsIdleUpdateTaskListEmpty(); });
    }
};

// The speed, third in the structure, depends on timing and is left out. By default the progress is
// expected to be neither complete nor failed.
auto IsProgress(uint64_t total, uint64_t done, bool complete = false, bool failed = false) {
    return FieldsAre(total, done, _, complete, failed);
}

TEST_F(SchedulingTest, ReadersGoFirstThenTheUpdateGroupsInTheirOrderThenTheIdleUpdate) {
    for (const char* name : {"idle", "stack1", "stack2", "queue1", "queue2", "read", "member"}) product.Put(name, name);
    product.Group("group", {"member"});
    // With taskOrder false the last request goes first, so stack2 is expected before stack1.
    GROUP_PARAMETER stack = {.name = "stack", .taskOrder = false};
    // Linked behind the default group, so all of that group's requests go before those of this
    // one.
    client.parameter.updateGroups->next = &stack;
    ASSERT_TRUE(StartBusy());

    // The requests are made in about the reverse of the expected order, the idle update first and
    // the reader last, so that the order of asking cannot explain the result.
    client->StartIdleUpdate();
    // The group was set up as "stack"; its name is matched without regard to case.
    for (const char* name : {"stack1", "stack2"}) client->AddFileToUpdateGroup(name, "STACK");
    for (const char* name : {"queue1", "queue2"}) client->AddFileToUpdateGroup(name, kDefault);
    const OpenFile reader = client.OpenRemote("read");
    mirror.Resume();

    ASSERT_TRUE(client.FetchAll());
    // The version file comes with the start and the plug was already running. Within the idle
    // update, the group goes before the single file.
    EXPECT_THAT(mirror.Downloads(), ElementsAreArray(DownloadsOf({kVersionFileName, "plug", "read", "queue1", "queue2",
                                                                  "stack2", "stack1", "group", "idle"})));
}

TEST_F(SchedulingTest, CancellingDropsTheRequestsButNotTheRunningDownload) {
    PutFiles(product, "file", 3, 100);
    ASSERT_TRUE(StartBusy());
    // The second and third way also have to stop an idle update, which would otherwise keep asking
    // for the files that are missing.
    const std::function<bool()> kWays[] = {[&] { return client->ClearUpdateGroup(kDefault); },
                                           [&] { return client->StartIdleUpdate() && client->ClearUpdateGroups(); },
                                           [&] { return client->StartIdleUpdate() && client->CancelAllUpdates(); }};
    for (const auto& cancel : kWays) {
        EXPECT_TRUE(client->AddFileToUpdateGroup("file0", kDefault));
        // Shows that the request was counted, so that the zeros after the cancelling mean
        // something.
        EXPECT_GT(TotalProgress().total, 0u);
        EXPECT_TRUE(cancel());
        EXPECT_EQ(client->GetUpdatingCount(), 0u);
        EXPECT_THAT(TotalProgress(), IsProgress(0, 0));
    }
    EXPECT_FALSE(client->ClearUpdateGroup("unknown"));

    mirror.Resume();
    // With a single downloader, the plug must be through by the time file2 has come.
    ASSERT_TRUE(client.Fetch("file2"));
    EXPECT_TRUE(Holds(client, product, {"plug"}));
    // file0 was asked for in each round and cancelled each time, so it does not appear.
    EXPECT_THAT(mirror.Downloads(), ElementsAreArray(DownloadsOf({kVersionFileName, "plug", "file2"})));
}

TEST_F(SchedulingTest, EveryRequestEndsInTheRightResultListUnderTheNameThatWasGiven) {
    PutFiles(product, "file", 2, 100);
    product.Alias("alias", "file0");
    product.Group("group0", PutFiles(product, "a", 1, 100));
    product.Group("group1", PutFiles(product, "b", 1, 100));
    ASSERT_TRUE(StartBusy());
    mirror.Tamper([spoilt = DownloadsOf({"file1", "group1"})](const Mirror::Request& request, auto& download) {
        // Spoils every request for these two, so a retry would not help them.
        if (std::ranges::count(spoilt, request.download) > 0) download->back() ^= 1;
    });

    // An unknown name is accepted as well; its failure is told through the result list. The
    // version file is here since the start, so it finishes at once.
    for (const char* name : {"Alias", "file1", "unknown", kVersionFileName}) {
        EXPECT_TRUE(client->AddFileToUpdateGroup(name, kDefault));
    }
    // file0 is a file and not a group, which again shows only in the list of failed groups.
    for (const char* name : {"group0", "group1", "file0"}) EXPECT_TRUE(client->AddGroupToUpdateGroup(name, kDefault));
    EXPECT_FALSE(client->AddFileToUpdateGroup("file0", kDefault)) << "asked for already, by its alias";
    // Without such an update group the call returns false, and the file still goes into the list
    // of failed files.
    EXPECT_FALSE(client->AddFileToUpdateGroup("a0", "nowhere"));
    // For a group, the failed list is expected to hold the name of the update group, "nowhere",
    // and not "group0".
    EXPECT_FALSE(client->AddGroupToUpdateGroup("group0", "nowhere"));
    // The plug, "Alias", file1, group0 and group1. The others were settled at once.
    EXPECT_EQ(client->GetUpdatingCount(), 5u);
    mirror.Resume();
    ASSERT_TRUE(WaitUntil([&] { return client->GetUpdatingCount() == 0; }));

    // Lists are in the order of finishing: first what was settled on asking, then the downloads.
    // "Alias" keeps the spelling of the request, though the product has it in lower case.
    EXPECT_THAT(Collect(&IFileSystem::PopFinishedFiles, 0), ElementsAre(kVersionFileName, "plug", "Alias"));
    EXPECT_THAT(Collect(&IFileSystem::PopFailedFiles, 0), ElementsAre("unknown", "a0", "file1"));
    EXPECT_THAT(Collect(&IFileSystem::PopFinishedGroups, 0), ElementsAre("group0"));
    EXPECT_THAT(Collect(&IFileSystem::PopFailedGroups, 0), ElementsAre("file0", "nowhere", "group1"));
    // The bytes of a failed download no longer count as done.
    EXPECT_THAT(FileProgress("file1"), IsProgress(product.DownloadSize("file1"), 0, false, true));
    EXPECT_TRUE(GroupProgress("group1").failed);
    EXPECT_TRUE(TotalProgress().failed);
}

TEST_F(SchedulingTest, AResultListGivesOnlyWholeNamesAndOnlyWhenItIsKept) {
    Publish();
    client.parameter.keepFailedGroups = false;
    ASSERT_TRUE(client.Start());
    const auto pop = [&](uint32_t size) -> std::optional<std::string> {
        // Filled with other characters, so that the end of the string must have been written by
        // the call.
        std::vector<char> buffer(size, '?');
        if (!client->PopFailedFiles(buffer.data(), size)) return std::nullopt;
        return buffer.data();
    };
    // Buffer size, what is popped and what stays. All three names need 8 characters and a
    // terminator, so 9 is enough. If names stay behind, the separator after the last popped one
    // needs room too: "a;bb;" and the terminator make 6, so a size of 5 gives just "a". Even "a;"
    // needs 3, so a size of 2 gives nothing and takes nothing from the list.
    const std::tuple<uint32_t, std::optional<std::string>, std::string> kCases[] = {
        {9, "a;bb;ccc", ""}, {8, "a;bb", "ccc"}, {6, "a;bb", "ccc"}, {5, "a", "bb;ccc"}, {2, std::nullopt, "a;bb;ccc"}};
    for (const auto& [size, popped, left] : kCases) {
        // None of these names exists, so the requests fail at once and the list can be read
        // without a wait.
        for (const char* name : {"a", "bb", "ccc"}) client->AddFileToUpdateGroup(name, kDefault);
        EXPECT_EQ(pop(size), popped) << size;
        // Empties the list for the next case. An empty list is a success with an empty string, not
        // a refusal.
        EXPECT_EQ(pop(100), left) << size;
    }
    client->AddGroupToUpdateGroup("unknown", kDefault);
    EXPECT_THAT(Collect(&IFileSystem::PopFailedGroups, 0), IsEmpty());
}

TEST_F(SchedulingTest, ProgressAndSpeedFollowTheBytes) {
    // Makes the download exactly 50000 bytes, header included.
    product.Put("file", RandomContent(50000 - kSingleHeaderSize));
    product.Alias("alias", "file");
    product.Group("group", PutFiles(product, "member", 2, 10000));
    Publish();
    const uint32_t groupSize = product.DownloadSize("group");
    // Both are held at 0, so that the totals can be checked before a byte is done.
    mirror.StallAt(product.Download("file"), 0);
    mirror.StallAt(product.Download("group"), 0);
    ASSERT_TRUE(client.Start());
    client->AddFileToUpdateGroup("file", kDefault);
    client->AddGroupToUpdateGroup("group", kDefault);
    EXPECT_THAT(TotalProgress(), IsProgress(50000 + groupSize, 0));

    // The rest of each figure is kept for the merge: a fifth of a file's, a tenth of a group's.
    mirror.StallAt(product.Download("file"), 40000);
    mirror.StallAt(product.Download("group"), 1005);
    // Four fifths of 40000 is 32000, and nine tenths of 1005 is 904.5, cut to 904.
    ASSERT_TRUE(WaitUntil([&] { return TotalProgress().done == 32000 + 904; })) << TotalProgress().done;
    // The alias shows the progress of the file that it stands for.
    EXPECT_THAT(FileProgress("alias"), IsProgress(50000, 32000));
    EXPECT_THAT(GroupProgress("group"), IsProgress(groupSize, 904));
    EXPECT_EQ(TotalProgress().total, 50000 + groupSize);

    ASSERT_TRUE(WaitUntil([&] { return client->GetDownloadSpeed() > 1; }));
    // 0.6 of 41005 bytes is about 24 KiB, and spread over more than a second this stays below 25.
    EXPECT_LT(TotalProgress().speed, 25) << "41 KiB in more than a second, of which a measurement counts 0.6";

    mirror.Resume();
    ASSERT_TRUE(WaitUntil([&] { return client->GetUpdatingCount() == 0; }));
    EXPECT_THAT(FileProgress("file"), IsProgress(50000, 50000, true));
    EXPECT_THAT(GroupProgress("group"), IsProgress(groupSize, groupSize, true));
    // All that was asked for is done, yet the total is not reported as complete, unlike after the
    // FetchAll in the next test.
    EXPECT_THAT(TotalProgress(), IsProgress(50000 + groupSize, 50000 + groupSize));
    UPDATE_PROGRESS progress;
    EXPECT_FALSE(client->GetFileUpdateProgress("unknown", &progress));
    // "file" exists, but not as a group.
    EXPECT_FALSE(client->GetResourceGroupProgress("file", &progress));
}

TEST_F(SchedulingTest, ARemovedFileLeavesNothingToFetchAndIsMarkedInThePackages) {
    PutFiles(product, "file", 3, 1000);
    product.Group("group", PutFiles(product, "member", 3, 1000));
    product.Alias("alias", "file1");
    product.Publish();
    // The host has file0 and member0 from the first release; file1 and member1 it has never had.
    // Both kinds are removed next.
    Install({product.Packed("file0"), product.Packed("member0")});
    const Names removed = {"file0", "file1", "member0", "member1"};
    for (const std::string& name : removed) product.Remove(name);
    Publish();
    ASSERT_TRUE(client.Start());

    ASSERT_TRUE(client.FetchAll());
    EXPECT_TRUE(client->IsResourceGroupReady("group"));
    EXPECT_TRUE(TotalProgress().complete);
    // Removed members must not keep the group's progress below its total.
    EXPECT_EQ(GroupProgress("group").done, GroupProgress("group").total);
    // No removed file is asked for by itself.
    EXPECT_THAT(mirror.Downloads(), UnorderedElementsAreArray(DownloadsOf({kVersionFileName, "group", "file2"})));
    for (const std::string& name : removed) {
        EXPECT_FALSE(client->IsFileExist(name.c_str()) || client.OpenRemote(name)) << name;
        EXPECT_EQ(FileProgress(name.c_str()).done, FileProgress(name.c_str()).total) << name;
    }
    // 2 is the release that removed the file: its record replaces the installed one of release 1.
    EXPECT_EQ(LocalVersion("file0"), 2u);
    EXPECT_EQ(LocalVersion("file1"), 0u) << "a record for a file that was never here";

    // A second start has to reach the same state from what was stored.
    ASSERT_TRUE(client.Start());
    EXPECT_TRUE(client->IsResourceGroupReady("group"));
    // Without updates the local packages alone decide, so an old copy that was not marked as
    // removed would be readable again.
    client.parameter.updateEnabled = false;
    ASSERT_TRUE(client.Start());
    EXPECT_FALSE(client.Read("file0") || client.Read("member0"));
}

TEST_F(SchedulingTest, EveryStartMakesUpForRemovalRecordsThatAreMissing) {
    PutFiles(product, "file", 2, 1000);
    product.Group("group", PutFiles(product, "member", 2, 1000), Product::FullPackage::kFirst);
    product.Publish();
    // Taken before the removal, while the product still has the file's first content.
    const PackedFile old = product.Packed("file0");
    for (const char* name : {"file0", "member0"}) product.Remove(name);
    Publish();
    // As a start leaves them that fetched the version file and was ended before it could store the records.
    Install({product.Packed(kVersionFileName), old});
    ASSERT_TRUE(client.Start());
    // The group's full package is the first release, which brings the file that a patch then leaves alone.
    ASSERT_TRUE(client.FetchAll());

    // The records that were missing are written by this start, and the wait below allows for it
    // being done after Start returns.
    ASSERT_TRUE(client.Start());
    for (const char* name : {"file0", "member0"}) {
        EXPECT_TRUE(WaitUntil([&] { return LocalVersion(name) == 2; })) << name;
    }
    client.parameter.updateEnabled = false;
    ASSERT_TRUE(client.Start());
    // Read without updates, so only the stored records can hide the old copies.
    EXPECT_FALSE(client.Read("file0") || client.Read("member0"));
    // Files that were not removed must come through the repair unharmed.
    EXPECT_TRUE(client.Read("file1") && client.Read("member1"));
}

TEST_F(SchedulingTest, AGroupsOlderPackageCannotBringBackARemovedMemberOnAFreshHost) {
    // The check-out would put a copy beside the packages, where a removal record alone does not
    // hide it.
    product.Put("member0", "a library that the next release drops", {.checkOut = CheckOut{"old.dll"}});
    product.Put("member1", "a member that stays");
    // The full package is that of the first release and so still contains member0.
    product.Group("group", {"member0", "member1"}, Product::FullPackage::kFirst);
    product.Publish();
    product.Remove("member0");
    Publish();
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(client.FetchGroup("group"));
    // The record of the removal must win over version 1 from the full package.
    EXPECT_EQ(LocalVersion("member0"), 2u);
    EXPECT_FALSE(std::filesystem::exists(packageFolder + "/old.dll")) << "a removed file is checked out";

    client.parameter.updateEnabled = false;
    ASSERT_TRUE(client.Start());
    EXPECT_FALSE(client.Read("member0"));
    EXPECT_TRUE(client.Read("member1"));
}

TEST_F(SchedulingTest, AGroupWhoseMembersCannotAllBeHadFailsUntilTheyAre) {
    product.Group("group", PutFiles(product, "member", 3, 1000));
    product.Group("other", PutFiles(product, "part", 2, 1000));
    product.PutIdleList("task", {"group"});
    product.Put("late", "content");
    Publish();
    // With an empty package of the group installed, its members are fetched one by one, and
    // member0 is here already.
    Install({Pack("group", ""), product.Packed("member0")});
    // member1 gets no answer at all, while the package of "other" arrives damaged.
    mirror.Tamper([missing = product.Download("member1"), damaged = product.Download("other")](
                      const Mirror::Request& request, auto& download) {
        if (request.download == missing) download.reset();
        if (request.download == damaged) download->front() ^= 1;
    });
    // Keeps one download of the idle update open, so that the count below settles at 1 and the
    // client still has something to write later.
    mirror.StallAt(product.Download("late"), 0);
    ASSERT_TRUE(client.Start());

    client->AddGroupToUpdateGroup("group", kDefault);
    client->AddIdleUpdateTask("task");
    client->StartIdleUpdate();
    ASSERT_TRUE(WaitForRequest("late"));
    ASSERT_TRUE(WaitUntil([&] { return client->GetUpdatingCount() == 1; })) << "all but the stalled file";
    // "other" failed too but is not listed, as only the idle update wanted it.
    EXPECT_THAT(Collect(&IFileSystem::PopFailedGroups, 1), ElementsAre("group"));
    EXPECT_TRUE(client->IsGroupUpdateFailed("group") && GroupProgress("group").failed);
    // The task names a group that has failed, and it must end all the same.
    EXPECT_TRUE(WaitForIdleTasks());
    EXPECT_TRUE(Holds(client, product, {"member2", "part0", "part1"})) << "the members of a failed group come alone";

    // Another host brings the member, which this one sees once it writes.
    mirror.Tamper(nullptr);
    // Works on the same package folder, so what it fetches becomes available to the first client.
    Client other(packageFolder, updateServer.Port());
    ASSERT_TRUE(other.Start() && other.Fetch("member1"));
    // Lets "late" arrive, and storing it is the write at which the first client notices member1.
    mirror.Resume();
    ASSERT_TRUE(WaitUntil([&] { return client->GetUpdatingCount() == 0; }));
    EXPECT_FALSE(client->IsGroupUpdateFailed("group"));
    EXPECT_TRUE(WaitUntil([&] { return client->IsResourceGroupReady("group"); }));
}

TEST_F(SchedulingTest, AfterAResetTheIdleUpdateTriesFailedFilesAndGroupsAgain) {
    PutFiles(product, "file", 3, 1000);
    product.Group("group", PutFiles(product, "member", 2, 1000));
    Publish();
    ASSERT_TRUE(client.Start());
    // Set after the start, which needs the version file intact.
    mirror.Tamper([](const Mirror::Request&, auto& download) { download->front() ^= 1; });
    client->StartIdleUpdate();
    ASSERT_TRUE(WaitUntil([&] { return client->GetUpdatingCount() == 0 && client->IsGroupUpdateFailed("group"); }));
    // Nothing is left to try, but the idle update stays on and does not claim to be complete.
    EXPECT_FALSE(client->IsIdleUpdateComplete());
    EXPECT_TRUE(client->IsIdleUpdating());
    // A failed file is not asked for again as long as the failure stands.
    EXPECT_THAT(Ranges("file0"), SizeIs(1));

    mirror.Tamper(nullptr);
    ASSERT_TRUE(client->ResetFailedUpdates());
    EXPECT_FALSE(client->IsGroupUpdateFailed("group") || GroupProgress("group").failed);
    ASSERT_TRUE(client.FetchAll());
    EXPECT_TRUE(Holds(client, product, product.Files()));
    EXPECT_TRUE(client->IsResourceGroupReady("group"));
    EXPECT_TRUE(TotalProgress().complete);

    // Drops the idle update first, so that the last check is about the reset alone.
    client->ClearUpdateGroups();
    client->ResetFailedUpdates();
    EXPECT_TRUE(client->IsIdleUpdateComplete()) << "a reset with nothing to forget has undone the scans";
}

TEST_F(SchedulingTest, AnIdleTaskAndAGroupAskAgainAtOnceForWhatFailedBeforeAReset) {
    PutFiles(product, "file", 2, 1000);
    product.Group("group", PutFiles(product, "member", 2, 1000));
    product.PutIdleList("task", {"group", "file0", "file1"});
    Publish();
    Install({Pack("group", "")});  // so that the group fetches its members one by one
    mirror.Tamper([missing = DownloadsOf({"member0", "file0"})](const Mirror::Request& request, auto& download) {
        if (std::ranges::count(missing, request.download) > 0) download.reset();
    });
    // Holds the other member and the other file, so the group and the task are still under way
    // when the reset comes.
    for (const char* name : {"member1", "file1"}) mirror.StallAt(product.Download(name), 0);
    ASSERT_TRUE(client.Start());
    client->AddIdleUpdateTask("task");
    ASSERT_TRUE(
        WaitUntil([&] { return client->IsFileUpdateFailed("member0") && client->IsFileUpdateFailed("file0"); }));
    // Both requests must be with the mirror, or the test would not show that the retries run
    // beside them.
    ASSERT_TRUE(WaitForRequest("member1") && WaitForRequest("file1"));

    mirror.Tamper(nullptr);
    ASSERT_TRUE(client->ResetFailedUpdates());
    EXPECT_TRUE(WaitUntil([&] { return client->IsFileReady("member0") && client->IsFileReady("file0"); }))
        << "not before the stalled downloads end";
    mirror.Resume();
    ASSERT_TRUE(WaitForIdleTasks());
    EXPECT_TRUE(Holds(client, product, product.Files()));
    EXPECT_TRUE(client->IsResourceGroupReady("group"));
}

TEST_F(SchedulingTest, AFailedFileThatArrivesAnotherWayIsNoLongerFailed) {
    product.Group("group", PutFiles(product, "member", 2, 1000));
    Publish();
    // Affects only the member's own download; the package of the group stays intact.
    Damage("member0", kSingleHeaderSize);
    ASSERT_TRUE(client.Start());
    ASSERT_FALSE(client.Fetch("member0"));

    ASSERT_TRUE(client.FetchGroup("group"));
    // The group has brought the file, so the mark from its own failed download has to go, and with
    // it the one in the total.
    EXPECT_FALSE(client->IsFileUpdateFailed("member0"));
    EXPECT_FALSE(TotalProgress().failed);
    EXPECT_TRUE(client.FetchAll());
}

TEST_F(SchedulingTest, AnIdleTaskFetchesWhatItsListNamesAndNothingElse) {
    PutFiles(product, "file", 4, 1000);
    product.Remove("file2");
    product.Group("group", PutFiles(product, "member", 2, 1000));
    // Mixes names that can be fetched with an unknown, a removed and a damaged one. The good file
    // stands last, so a task that stopped at a bad entry would miss it.
    product.PutIdleList("maps/town", {"file1", "unknown", "file2", "group", "file0"});
    product.PutIdleList("dropped", {"file3"});
    Publish();
    Damage("file1", kSingleHeaderSize);
    // Tasks can be added but do not run, so the first one can be cleared before it asks for
    // anything.
    client.parameter.idleUpdateTasksEnabled = false;
    ASSERT_TRUE(client.Start());

    EXPECT_TRUE(client->AddIdleUpdateTask("dropped"));
    // An ordinary request still works while the tasks are off, and the task is still waiting after
    // it.
    EXPECT_TRUE(client.Fetch("member1"));
    EXPECT_FALSE(client->IsIdleUpdateTaskListEmpty());
    EXPECT_TRUE(client->ClearIdleUpdateTasks());
    // A task without a list ends with no request. The other is found in spite of its upper case
    // and backslash.
    for (const char* task : {"without a list", "MAPS\\Town"}) EXPECT_TRUE(client->AddIdleUpdateTask(task));
    EXPECT_TRUE(client->SetIdleUpdateTasksEnabled(true) && client->IsIdleUpdateTasksEnabled());

    ASSERT_TRUE(WaitForIdleTasks());
    EXPECT_TRUE(Holds(client, product, {"file0", "member0"}));
    // Neither "dropped" nor its file3 appears, and the unknown and the removed name led to no
    // request. The group is fetched as a whole although member1 is here already.
    EXPECT_THAT(mirror.Downloads(),
                UnorderedElementsAreArray(DownloadsOf(
                    {kVersionFileName, "member1", "maps/town.idleupdate.pcfg", "file1", "group", "file0"})));
}

TEST_F(SchedulingTest, AnIdleListWithMoreIdsThanBytesEndsItsTask) {
    product.Put("file", "content");
    // Each list holds one id, fewer than any of these counts. The second would call for a huge
    // buffer. With ids of 8 bytes the third comes to 0x100000008 bytes, which in 32 bits wraps to
    // 8, just the size of the one id that is there.
    const uint32_t kCounts[] = {2, 50'000'000, 0x20000001};
    for (const uint32_t count : kCounts) {
        std::string list;
        AppendValue(list, count);
        AppendValue(list, HashFileName("file"));
        // Stored by hand under the list's file name, so that the count can differ from the ids.
        product.Put(std::to_string(count) + ".idleupdate.pcfg", list);
    }
    Publish();
    ASSERT_TRUE(client.Start());

    for (const uint32_t count : kCounts) client->AddIdleUpdateTask(std::to_string(count).c_str());
    ASSERT_TRUE(WaitForIdleTasks());
    // A list that does not add up is dropped as a whole, so even its one real id is not fetched.
    EXPECT_THAT(Ranges("file"), IsEmpty());
    // 4 MiB is far below what the larger counts would take, so a buffer sized by the count would
    // show here.
    EXPECT_LT(client.allocator.PeakBytes(), 4u << 20);
}

}  // namespace
}  // namespace Testing
