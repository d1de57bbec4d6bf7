// How a download is divided, and what becomes of one that is damaged, wrong or cannot be stored.
#include <filesystem>

#include "filesystem/platform/Clock.h"
#include "tests/filesystem/update/Fixture.h"

namespace Testing {
namespace {

using namespace FileSystem;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Le;
using testing::Not;
using testing::SizeIs;
using testing::UnorderedElementsAre;

// The header size for zero records is where the first record begins.
constexpr uint32_t kFirstRecordOffset = DownloadHeaderSize(0);

// Both ends are inclusive, as in an HTTP range: Range(0, 32769) is "0-32768". The count must be at
// least 1, or the end falls before the start.
std::string Range(uint32_t first, uint32_t count) {
    return std::to_string(first) + '-' + std::to_string(first + count - 1);
}

// Changes the header, the block head or a record of a download, and keeps its checksum right.
template <class Record>
void Edit(std::string& download, uint32_t offset, const std::function<void(Record&)>& change) {
    // Works on a copy and writes it back sealed, so a test reaches the check of the changed field
    // instead of failing on the checksum.
    Record record = ValueAt<Record>(download, offset);
    change(record);
    PutSealed(download, offset, record);
}

// The tests publish a product, let a client fetch it through a mirror, and judge by what was
// stored and by Ranges, the ranges asked for under a name. An empty range stands for a request for
// the whole download, so block requests and whole requests can be told apart.
class DownloadTest : public UpdateTest {
protected:
    // One of each of the four kinds that a first try can be.
    static inline const Names kKinds = {"small file", "large file", "small group", "large group"};

    // The small kinds hold 10000 and 15000 bytes, less than a block. The large ones hold three
    // blocks of content, the group as six halves.
    void PutEachKind() {
        product.Put("small file", RandomContent(10000));
        product.Put("large file", RandomContent(3 * kBlockSize));
        product.Group("small group", PutFiles(product, "small member", 3, 5000));
        product.Group("large group", PutFiles(product, "large member", 6, kBlockSize / 2));
    }

    // Whether a name is a group is asked of the client, so it must have started first.
    bool Fetch(const std::string& name) {
        return client->IsResourceGroup(name.c_str()) ? client.FetchGroup(name) : client.Fetch(name);
    }

    bool StartAfresh() {
        // The client lets go of its packages before their folder is removed.
        client.Release();
        std::filesystem::remove_all(packageFolder);
        return client.Start();
    }

    // Memory for a new package is short, so merges fail, until the first request for a whole file.
    void FailTheMergesOfTheFirstTry() {
        // The version file is installed beforehand, so that the refused packages hit the files and
        // groups under test and not the start.
        Install({product.Packed(kVersionFileName)});
        client.allocator.FailRequestsBy("FileSystem::PackageManager::CreateUpdatePackage");
        // This callback changes no bytes. It watches for a request without a range, which marks
        // the second try, and then lets allocations succeed again.
        mirror.Tamper([this](const Mirror::Request& request, auto&) {
            if (request.range.empty()) client.allocator.FailRequestsBy({});
        });
        // One retry is enough: the first try fails at its merge and the second asks for the whole.
        client.parameter.downloadRetries = 1;
    }
};

// The header counts towards the size. The first file makes exactly 65536 bytes and comes whole;
// the second makes 65537, which is split into 32769 and 32768 bytes rather than a full block and a
// single byte.
TEST_F(DownloadTest, AFileIsDividedEvenlyOnlyAboveTheBlockSize) {
    product.Put("one block", RandomContent(kBlockSize - kSingleHeaderSize));
    product.Put("two blocks", RandomContent(kBlockSize - kSingleHeaderSize + 1));
    Publish();
    ASSERT_TRUE(client.Start() && client.FetchAll());

    EXPECT_TRUE(Holds(client, product, product.Files()));
    EXPECT_THAT(Ranges("one block"), ElementsAre(""));
    EXPECT_THAT(Ranges("two blocks"), UnorderedElementsAre("0-32768", "32769-65536"));
}

TEST_F(DownloadTest, ALargeGroupIsFetchedInRunsOfTheMembersThatAreNeeded) {
    constexpr uint32_t kSize = 40000;
    Names members = PutFiles(product, "member", 6, kSize);
    product.Put("empty", "");
    // The empty member takes no bytes, so it must neither break the run around it nor cause a
    // request.
    members.insert(members.begin() + 1, "empty");
    product.Group("group", members);
    Publish();
    Install({product.Packed("member3")});
    ASSERT_TRUE(client.Start() && client.FetchGroup("group"));

    EXPECT_TRUE(Holds(client, product, members));
    // Seven members and one record more make eight.
    constexpr uint32_t kHeader = DownloadHeaderSize(8);
    // Member0 and member1 fill the first run, whose 80000 bytes already exceed a block. Member2
    // stands alone because member3 is installed and is skipped, and member4 and member5 form the
    // last run.
    EXPECT_THAT(Ranges("group"),
                UnorderedElementsAre(Range(0, kHeader), Range(kHeader, 2 * kSize), Range(kHeader + 2 * kSize, kSize),
                                     Range(kHeader + 4 * kSize, 2 * kSize)));
    // One request for the version file and four for the group.
    EXPECT_THAT(mirror.Downloads(), SizeIs(1 + 4)) << "a member was fetched on its own";
}

TEST_F(DownloadTest, AGroupComesInFullAndThenByPatch) {
    const Names members = PutFiles(product, "member", 3, 1000);
    // The full package stays at version 1 while the product moves on to 3, so a new client needs
    // that package and then a patch from 1 to 3.
    product.Group("group", members, Product::FullPackage::kFirst);
    product.Publish();
    product.Put("member0", "second");
    product.Publish();
    product.Put("member1", "third");
    Publish();
    ASSERT_TRUE(client.Start() && client.FetchGroup("group"));
    EXPECT_TRUE(Holds(client, product, members));

    product.Put("member2", "fourth");
    Publish();
    ASSERT_TRUE(client.Start() && client.FetchGroup("group"));
    EXPECT_TRUE(Holds(client, product, members));
    // The second start asks for the step from 3 to 4 alone, while the version file comes in full
    // again, from 0.
    EXPECT_THAT(mirror.Downloads(), ElementsAre(DownloadName(kVersionFileName, 0, 3), DownloadName("group", 0, 1),
                                                DownloadName("group", 1, 3), DownloadName(kVersionFileName, 0, 4),
                                                DownloadName("group", 3, 4)));
}

TEST_F(DownloadTest, AMemberThatACurrentGroupPackageLeftOutIsFetchedOnItsOwn) {
    product.Group("group", PutFiles(product, "member", 2, 1000));
    Publish();
    // The group's own entry is current, but just one of its two members is there. Its version
    // alone must not make the group ready.
    Install({Pack("group", ""), product.Packed("member0")});
    ASSERT_TRUE(client.Start());
    EXPECT_FALSE(client->IsResourceGroupReady("group"));

    ASSERT_TRUE(client.FetchGroup("group"));
    EXPECT_THAT(mirror.Downloads(), ElementsAre(product.Download(kVersionFileName), product.Download("member1")));
}

TEST_F(DownloadTest, AFailedMergeIsFollowedByOneRequestForTheWholeWhichStreamsAGroup) {
    PutEachKind();
    Publish();
    for (const char* name : {"large file", "large group"}) {
        SCOPED_TRACE(name);
        client.Release();
        std::filesystem::remove_all(packageFolder);
        // Set up after the folder is cleared and before the start, since it installs the version
        // file and sets a parameter.
        FailTheMergesOfTheFirstTry();
        ASSERT_TRUE(client.Start() && Fetch(name));
        // Exactly one request for the whole: the failed merge does not lead to a second round of
        // blocks.
        EXPECT_THAT(Ranges(name), Contains("").Times(1));
        EXPECT_FALSE(TotalProgress().failed);
    }
    EXPECT_TRUE(client.log.Has("2: add packaged file"));
    EXPECT_TRUE(Holds(client, product, {"large member0", "large member3", "large member5"}));
    // The member came out of the group's stream and was never asked for by its own name.
    EXPECT_THAT(Ranges("large member5"), IsEmpty());
}

TEST_F(DownloadTest, BytesAfterTheLastRecordOfAStreamedGroupAreRejected) {
    // Eighty members of 1000 bytes exceed a block, so the group counts as large and its second try
    // is streamed.
    product.Group("group", PutFiles(product, "member", 80, 1000));
    constexpr uint32_t kExtra = 5000;
    // The listing, the header and the file all grow by the same 5000 bytes. The sizes therefore
    // agree, and the surplus shows only once the last record has been read.
    PublishEdited([](VersionFileListing& listing) { listing.groups[0].fullTotalSize += kExtra; });
    std::string download = *LoadFile(product.DownloadPath("group")) + std::string(kExtra, 'x');
    Edit<PACKAGE_FILE_HEADER>(download, 0, [](auto& header) { header.usedSize += kExtra; });
    SaveFile(product.DownloadPath("group"), download);
    FailTheMergesOfTheFirstTry();

    ASSERT_TRUE(client.Start());
    EXPECT_FALSE(client.FetchGroup("group"));
    EXPECT_TRUE(client->IsGroupUpdateFailed("group"));
    EXPECT_THAT(Ranges("group"), Contains("").Times(1));
}

TEST_F(DownloadTest, OneDamagedReplyCostsOneFreshStart) {
    PutEachKind();
    Publish();
    // One retry leaves two tries: the damaged one and the fresh one.
    client.parameter.downloadRetries = 1;
    enum Place { kHeader, kRecord, kLastByte };
    for (const Place place : {kHeader, kRecord, kLastByte}) {
        ASSERT_TRUE(StartAfresh());
        for (const std::string& name : kKinds) {
            SCOPED_TRACE(name + " damaged at place " + std::to_string(place));
            // The places are inside the header, inside the first record and at the very end, so
            // the damage can show early or late in the download.
            const uint32_t offsets[] = {5, kFirstRecordOffset + 20, product.DownloadSize(name) - 1};
            // The mirror's list grows over all three passes, so the requests of this fetch are
            // counted as a difference.
            const size_t before = Ranges(name).size();
            Damage(name, offsets[place], 1);
            EXPECT_TRUE(Fetch(name));
            // Three blocks of content and a header make four blocks for the large file, so two
            // tries need at most eight requests.
            EXPECT_LE(Ranges(name).size() - before, 8u);
        }
        EXPECT_TRUE(Holds(client, product, product.Files()));
    }
    EXPECT_FALSE(client.log.Has("mini seconds to retry")) << "the client asked again for bytes that cannot be taken";
}

TEST_F(DownloadTest, AMirrorThatAlwaysServesDamagedBytesIsLeftForTheNext) {
    PutEachKind();
    product.Publish();
    // Both mirrors serve the same folder, but the damage is set on the first alone, so a sound
    // file can only have come from this one.
    const Mirror sound(product.Folder());
    updateServer.SetAnswer(AnswerFor(product, {mirror.Url(), sound.Url()}));
    client.parameter.downloadRetries = 2;
    // Only one block is spoilt, and a file in blocks is checked by whichever downloader ends last.
    for (const std::string& name : kKinds) {
        SCOPED_TRACE(name);
        // Without a count the damage stays for all later replies, unlike the single damaged reply
        // in the test above.
        Damage(name, product.DownloadSize(name) / 2);
        ASSERT_TRUE(client.Start());
        EXPECT_TRUE(Fetch(name));
        EXPECT_THAT(sound.Downloads(), Contains(product.Download(name)));
    }
    EXPECT_TRUE(Holds(client, product, product.Files()));
}

TEST_F(DownloadTest, ADamagingMirrorIsAlsoLeftBetweenTheTriesOfTheVersionFile) {
    product.Publish();
    const Mirror sound(product.Folder());
    updateServer.SetAnswer(AnswerFor(product, {mirror.Url(), sound.Url()}));
    // Spoils the first byte after the header, so the header itself still reads well.
    Damage(kVersionFileName, kSingleHeaderSize);

    EXPECT_TRUE(client.Start());
    // The first mirror is asked once and the next try goes to the other, although the client has
    // no version file yet.
    EXPECT_THAT(Ranges(kVersionFileName), SizeIs(1));
}

TEST_F(DownloadTest, WhatAnotherHostStoresMeanwhileIsNoFailure) {
    product.Put("file", "content");
    for (const char* name : {"overtaken", "failed"}) {
        // Each group has its full package at version 1, so a later change to a member leaves a
        // patch to fetch as well.
        product.Group(name, PutFiles(product, name, 1, 1000), Product::FullPackage::kFirst);
    }
    product.Publish();
    product.Put("overtaken0", "patched");
    Publish();
    Damage("failed", 0);
    // The reply is held back before its first byte, so the client is still waiting for it while
    // another host stores the same group.
    mirror.StallAt(product.Download("overtaken"), 0);
    client.parameter.downloadRetries = 2;
    ASSERT_TRUE(client.Start());
    ASSERT_FALSE(client.FetchGroup("failed"));
    client->AddGroupToUpdateGroup("overtaken", Client::kUpdateGroup);
    ASSERT_TRUE(WaitForRequest("overtaken"));

    // The second host gets a mirror of its own, which keeps its requests out of the ranges counted
    // on the first.
    const Mirror sound(product.Folder());
    updateServer.SetAnswer(AnswerFor(product, {sound.Url()}));
    Client other(packageFolder, updateServer.Port());
    ASSERT_TRUE(other.Start() && other.FetchGroup("overtaken") && other.FetchGroup("failed"));

    // A host learns of another's entries when it next writes.
    ASSERT_TRUE(client.Fetch("file"));
    // The held reply arrives after the client has learned of the stored group, so its content is
    // already out of date.
    mirror.Resume();
    EXPECT_TRUE(client.FetchGroup("overtaken"));
    // Just the held request: the patch that would have followed is no longer needed.
    EXPECT_THAT(Ranges("overtaken"), SizeIs(1));
    // The failure is forgotten because the group now stands in the shared packages.
    EXPECT_FALSE(client->IsGroupUpdateFailed("failed"));
    EXPECT_TRUE(client.FetchAll());
    EXPECT_TRUE(client->IsResourceGroupReady("failed"));
}

TEST_F(DownloadTest, AFileThatNoMirrorHasFailsAndDoesNotHoldUpTheOthers) {
    PutFiles(product, "file", 2, 1000);
    Publish();
    // Removed after publishing, so the version file still lists a download that the mirror cannot
    // give.
    std::filesystem::remove(product.DownloadPath("file0"));
    ASSERT_TRUE(client.Start());

    // Queued ahead of file1, so that a failing file which blocked the queue would keep file1 from
    // arriving.
    client->AddFileToUpdateGroup("file0", Client::kUpdateGroup);
    EXPECT_TRUE(client.Fetch("file1"));
    EXPECT_THAT(Collect(&IFileSystem::PopFailedFiles, 1), ElementsAre("file0"));
    EXPECT_TRUE(client.log.Has("2: Update file " + product.Download("file0").substr(0, 16) + ".pak failed."));
}

// Another download would have nowhere to go either, so each try of the version file, file or group asks once.
TEST_F(DownloadTest, ADownloadThatHasNowhereToGoIsNotFetchedAgain) {
    product.Put("file", RandomContent(10000));
    product.Group("group", PutFiles(product, "member", 3, 5000));
    Publish();
    const std::string tooLong = home / std::string(300, 'n');
    const std::pair<const char*, std::function<void()>> kObstacles[] = {
        {"a file in the folder's place", [&] { SaveFile(packageFolder, "in the folder's way"); }},
        {"a folder name longer than a path takes", [&] { client.parameter.packageFolder = tooLong.c_str(); }},
    };
    // The second obstacle points the parameter at another path, so the usual one is kept here and
    // put back at the start of each pass.
    const char* const folder = client.parameter.packageFolder;
    client.parameter.downloadRetries = 100;  // as many as the runner gives
    const auto requestsSince = [&](size_t first) {
        const std::vector<std::string> all = mirror.Downloads();
        return std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(first), all.end());
    };
    for (const auto& [obstacle, put] : kObstacles) {
        SCOPED_TRACE(obstacle);
        client.parameter.packageFolder = folder;
        put();
        // Drops the version file that the previous pass installed, so this start has to download
        // it.
        client.parameter.packages = nullptr;
        size_t first = mirror.Downloads().size();
        const size_t failures = client.log.Count("2: Open package file");
        const size_t lines = client.log.Lines().size();
        EXPECT_FALSE(client.Start());
        EXPECT_EQ(client->GetState(), kStateFailed);
        // One first try and 100 retries. Each asks once, because the downloader's own retries
        // cannot help where storing fails.
        EXPECT_THAT(requestsSince(first), SizeIs(101)) << "one for each try of the version file";
        EXPECT_EQ(client.log.Count("2: Open package file"), failures + 101);
        EXPECT_THAT(client.log.Lines().size() - lines, Le(20u * 101)) << "a few lines for each try";

        // With the version file at hand the start succeeds although the obstacle remains, so the
        // file and the group now meet it.
        Install({product.Packed(kVersionFileName)});
        ASSERT_TRUE(client.Start());
        first = mirror.Downloads().size();
        EXPECT_FALSE(client.Fetch("file"));
        EXPECT_FALSE(client.FetchGroup("group"));
        // One request each, in spite of 100 allowed retries.
        EXPECT_THAT(requestsSince(first), ElementsAre(product.Download("file"), product.Download("group")));
        EXPECT_TRUE(client->IsGroupUpdateFailed("group"));
        client.Release();
        // Takes away the file that stood in the folder's place. After the second obstacle there is
        // nothing here, and the call does no harm.
        std::filesystem::remove(packageFolder);
    }
    // The long path is a local string that ends with this test, while the client belongs to the
    // fixture and lives on.
    client.parameter.packageFolder = folder;
}

TEST_F(DownloadTest, AFileThatNoPackageCanHoldIsNotFetchedAgain) {
    product.Put("huge", RandomContent(10 << 20));  // a package's header and index take room too
    Publish();
    client.parameter.downloadRetries = 100;
    ASSERT_TRUE(client.Start());
    EXPECT_FALSE(client.Fetch("huge"));
    // A request for the whole would be the second try, which could not be stored either.
    EXPECT_THAT(Ranges("huge"), Not(Contains(""))) << "only the blocks of the first try";
}

TEST(DownloadWithPausesTest, AMirrorThatTakesConnectionsAndNeverAnswersCostsOneTimeOutPerDownloader) {
    Scene scene;
    scene.product.Put("loader.exe", RandomContent(3 * kBlockSize));
    scene.product.Put("icon.webp", RandomContent(1000));
    scene.product.Publish();
    // Accepts a connection and holds it without a reply until the client gives up, so that leaving
    // this mirror always costs a time-out.
    const ScriptedServer silent([](Peer& peer) { peer.WaitForClose(); });
    scene.updateServer.SetAnswer(AnswerFor(scene.product, {silent.Url(), scene.mirror.Url()}));
    Client& client = scene.client;
    client.parameter.downloaderCount = 5;
    client.parameter.downloadRetries = 100;

    // As a game starts: the version file, then its loader and icon, and every downloader begins at the silent mirror.
    // The clock runs about a hundred times as fast, which leaves a sound reply a third of a second.
    const uint64_t start = Clock::Now();
    // Creates the client without waiting for it, because the loop below must move the clock while
    // it starts.
    ASSERT_TRUE(client.Create());
    bool isAsked = false;
    ASSERT_TRUE(WaitUntil([&] {
        Clock::Advance(100);
        if (!isAsked && client->GetState() == kStateReady) {
            // The second file is queued only if the first was accepted. If either call fails,
            // isAsked stays false and the next round tries again.
            isAsked = client->AddFileToUpdateGroup("icon.webp", Client::kUpdateGroup) &&
                      client->AddFileToUpdateGroup("loader.exe", Client::kUpdateGroup);
        }
        return client->IsFileReady("loader.exe") || client->IsFileUpdateFailed("loader.exe");
    }));
    EXPECT_TRUE(client->IsFileReady("loader.exe"));
    // Measured on the advanced clock. If the hundred retries were spent on the silent mirror, the
    // time-outs would add up far beyond this.
    EXPECT_LT(Clock::Now() - start, 80'000u);
    // Shows that the silent mirror was really tried more than once, so the time above is not due
    // to luck.
    EXPECT_GE(silent.Connections(), 2);
}

TEST_F(DownloadTest, AWrongOrUnsoundDownloadFailsAfterItsRetriesAndSpoilsNothing) {
    using Header = PACKAGE_FILE_HEADER;
    using Head = PACKAGE_FILE_INDEX_ARRAY;
    using Record = PACKAGE_FILE_INDEX;
    using Change = std::function<void(std::string&)>;
    // These three turn an edit of one structure into a change of the whole download: the header at
    // 0, the block head right behind it, then the first record. The edit is captured by value,
    // since the change is called long after.
    const auto header = [](auto edit) -> Change { return [=](auto& bytes) { Edit<Header>(bytes, 0, edit); }; };
    const auto head = [](auto edit) -> Change { return [=](auto& bytes) { Edit<Head>(bytes, sizeof(Header), edit); }; };
    const auto record = [](auto edit) -> Change {
        return [=](auto& bytes) { Edit<Record>(bytes, kFirstRecordOffset, edit); };
    };
    // Each case breaks one rule under a valid checksum. In the wrapping end, a stored size of 1000
    // gives an offset of 4294966296, and their 32-bit sum is 0, which looks as if it lay inside
    // the download. In the wrapping count, 0x40000001 records of a size divisible by four come to
    // the size of one record in 32 bits.
    const std::pair<std::string, Change> kCases[] = {
        {"another id", record([](Record& r) { r.id = HashFileName("bystander"); })},
        {"an older version", record([](Record& r) { r.version = 1; })},
        {"a newer version", record([](Record& r) { r.version = 3; })},
        {"an end that wraps", record([](Record& r) { r.dataOffset = 0 - r.storedSize; })},
        {"an end beyond the download", record([](Record& r) { r.storedSize += 1; })},
        {"another used size", header([](Header& h) { h.usedSize -= 1; })},
        {"a count whose size wraps", head([](Head& h) { h.capacity = h.count = 0x40000001; })},
        {"no record", head([](Head& h) { h.capacity = h.count = 0; })},
        {"a spare slot", head([](Head& h) { h.capacity = 2; })},
        {"a next block", head([](Head& h) { h.next = kSingleHeaderSize; })},
    };
    product.Put("bystander", "untouched");
    for (const auto& [fault, change] : kCases) {
        // Version 2 leaves room on both sides, so that 1 is older and 3 is newer than what is
        // listed.
        product.Put(fault, RandomContent(1000), {.version = 2});
        // A full block of content and a header exceed the block size, so this twin takes the path
        // of merged blocks.
        product.Put(fault + " in blocks", RandomContent(kBlockSize), {.version = 2});
    }
    Publish();
    client.parameter.downloadRetries = 2;
    // Stored before any faulty download comes, so that a record with its id would have something
    // to overwrite. The last check shows that it was not.
    ASSERT_TRUE(client.Start() && client.Fetch("bystander"));

    for (const auto& [fault, change] : kCases) {
        mirror.Tamper([edit = change](const Mirror::Request&, auto& download) { edit(*download); });
        EXPECT_FALSE(client.Fetch(fault)) << fault;
        EXPECT_FALSE(client.Fetch(fault + " in blocks")) << fault;
        // One try and two retries, each with one request.
        EXPECT_THAT(Ranges(fault), SizeIs(3)) << fault;
        // At most two blocks in each of three tries; a try may end before its second block is
        // asked for.
        EXPECT_THAT(Ranges(fault + " in blocks"), SizeIs(Le(6u))) << fault;
        mirror.Tamper(nullptr);
    }
    // Failed updates are not taken up again by themselves. After the reset the same names succeed,
    // so the refused downloads left nothing behind that stands in the way.
    ASSERT_TRUE(client->ResetFailedUpdates());
    EXPECT_TRUE(client.FetchAll());
    EXPECT_TRUE(Holds(client, product, product.Files()));
}

TEST_F(DownloadTest, WhatIsStoredInAHigherVersionFailsAtOnceAndIsNotDowngraded) {
    product.Put("file", "older");
    product.Put("damaged", "older");
    product.Group("group", PutFiles(product, "member", 2, 1000));
    Publish();
    // A damaged copy counts as absent, yet holds its version all the same.
    PackedFile damaged = Pack("damaged", "newer", {.version = 5});
    // One flipped bit in the last stored byte breaks the content while the entry and its version
    // stay readable.
    damaged.stored.back() ^= 1;
    Install({Pack("file", "newer", {.version = 5}), damaged, Pack("group", "", {.version = 5})});
    client.parameter.downloadRetries = 100;
    // Without verification the damaged copy would not be noticed and would count as present.
    client.parameter.verifyEnabled = true;
    ASSERT_TRUE(client.Start());

    EXPECT_FALSE(client.Fetch("file"));
    EXPECT_FALSE(client.Fetch("damaged"));
    EXPECT_FALSE(client.FetchGroup("group"));
    for (const char* name : {"file", "damaged", "group"}) {
        // The versions are compared before anything is asked for, so the 100 retries are not
        // touched.
        EXPECT_THAT(Ranges(name), IsEmpty()) << name;
        // The damaged file reports version 0, as if absent, yet its stored 5 still bars the
        // server's 1.
        EXPECT_EQ(LocalVersion(name), name == std::string("damaged") ? 0u : 5u) << name;
    }
    for (const char* name : {"file", "damaged"}) {
        EXPECT_EQ(client.log.Count("2: Update file " + product.Download(name).substr(0, 16) +
                                   ".pak failed: the server's version 1 cannot replace the stored version 5."),
                  1u)
            << name;
    }
    // Two lines for the files and one for the group.
    EXPECT_EQ(client.log.Count("cannot replace"), 3u);
}

TEST_F(DownloadTest, ACheckOutEntryReachesTheDiskOnlyUnderANameThatTheHostAskedBy) {
    const auto onDisk = [](const char* path, bool scrambled = false) {
        return PackOptions{.scrambled = scrambled, .checkOut = CheckOut{.path = path}};
    };
    product.Put("loader.exe", "asked for", onDisk("loader.exe"));
    // The path differs from the asked name in case alone and belongs to the alias, not to the file
    // itself. Both must be accepted.
    product.Put("target.exe", "asked for by its alias", onDisk("LINK.EXE"));
    product.Alias("link.exe", "target.exe");
    product.Put("plain", "never on disk");
    // The host asks for icon.webp, but the entry would land as uxtheme.dll, a name it did not ask
    // for.
    product.Put("icon.webp", "a library", onDisk("uxtheme.dll", /*scrambled=*/true));
    // The reverse of the icon: the path was asked for, but not by this file's name. Accepting it
    // would replace the real loader.
    product.Put("decoy.exe", "in the loader's place", onDisk("loader.exe"));
    product.Put("unasked.txt", "not asked for", onDisk("unasked.txt"));
    Publish();
    // This entry comes with the installed packages and not by download, so it reaches the disk
    // although its name is not in the list.
    Install({Pack("installed.dll", "the installer's", onDisk("installed.dll"))});
    // The list ends at the null pointer.
    const char* const names[] = {"loader.exe", "link.exe", "icon.webp", nullptr};
    client.checkOutNames = names;
    client.parameter.checkOutEnabled = true;
    client.parameter.downloadRetries = 100;
    ASSERT_TRUE(client.Start());

    for (const char* asked : {"loader.exe", "link.exe", "plain"}) EXPECT_TRUE(client.Fetch(asked)) << asked;
    const Names refused = {"icon.webp", "decoy.exe", "unasked.txt"};
    for (const std::string& name : refused) {
        EXPECT_FALSE(client.Fetch(name)) << name;
        // A refusal is final: one request, in spite of 100 retries.
        EXPECT_THAT(Ranges(name), SizeIs(1)) << name;
    }
    EXPECT_EQ(client.log.Count("is not one that the host has asked for."), refused.size());
    const auto onDiskNow = [&](const char* path) { return std::filesystem::exists(packageFolder + '/' + path); };
    // A check-out follows the store, which makes the file ready.
    const auto landsOnDisk = [&](const char* path) { return WaitUntil([&] { return onDiskNow(path); }); };
    for (const char* path : {"LINK.EXE", "installed.dll"}) EXPECT_TRUE(landsOnDisk(path)) << path;
    // Looked at after the expected files have landed, so that a wrong check-out has had time to
    // show.
    for (const char* path : {"uxtheme.dll", "unasked.txt"}) EXPECT_FALSE(onDiskNow(path)) << path;
    // The content is compared and not just the presence, because decoy.exe would land on the same
    // path.
    EXPECT_TRUE(WaitUntil([&] { return LoadFile(packageFolder + "/loader.exe") == "asked for"; }));

    // Another host of the same packages lets everything in.
    client.checkOutNames = nullptr;
    ASSERT_TRUE(client.Start());
    EXPECT_TRUE(client.FetchAll());
    EXPECT_TRUE(landsOnDisk("uxtheme.dll"));
}

// The mirror has fewer bytes than the update server or the version file says. A reply that shows so ends the try at
// once, whatever retries its downloader has left, and what was allocated for the whole goes back.
TEST_F(DownloadTest, ADownloadThatTheMirrorShowsToBeShorterFailsAtOnceAndGivesItsMemoryBack) {
    struct Case {
        const char* fault;
        std::string name;
        uint32_t size;
        uint32_t blockSize;
        uint32_t downloadRetries;
        size_t mostRequests;  // one per downloader and try
        bool isMirrorWithoutRanges = false;
    };
    constexpr uint32_t kRunnersBlockSize = 1u << 20;
    // The limit of 101 * 5 is 505 requests: 101 tries with one request from each of five
    // downloaders. In the 40 MiB case the first 64 KiB lie within the 100000 bytes that exist, so
    // that block arrives whole and a later one must reveal the shortage.
    const Case kCases[] = {
        {"the version file announced as 400 MiB", kVersionFileName, 400u << 20, kBlockSize, 0, 101 * 5},
        {"the version file announced as 4 GiB", kVersionFileName, 0xFFFFFFFF, kRunnersBlockSize, 0, 101 * 5},
        {"a file listed as 400 MiB", "large", 400u << 20, kRunnersBlockSize, 100, 101 * 5},
        {"a file listed as 40 MiB, whose first block is whole", "large", 40u << 20, kBlockSize, 100, 101 * 5},
        {"a file listed as larger than any buffer", "large", 0x7FFFFFFF, kRunnersBlockSize, 100, 101 * 5},
        {"a file listed as 400 MiB, on a mirror without ranges", "large", 400u << 20, kRunnersBlockSize, 100, 101 * 5,
         true},
    };
    constexpr size_t kMostLogPerRequest = 2000;
    product.Put("large", RandomContent(100'000));
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.fault);
        const bool isVersionFile = test.name == kVersionFileName;
        PublishEdited([&](VersionFileListing& listing) {
            for (VERSION_FILE_RECORD& file : listing.files) {
                if (file.id == HashFileName(test.name)) file.sizeAndFlag = test.size;
            }
        });
        // The version file's own size comes from the update server's answer and not from the
        // listing, so it has to be overstated there.
        if (isVersionFile) {
            UpdateAnswer answer = AnswerFor(product, {mirror.Url()});
            answer.size = test.size;
            updateServer.SetAnswer(answer);
        }
        mirror.IgnoreRanges(test.isMirrorWithoutRanges);
        // A new client with its own folder in each case, so neither stored files nor earlier
        // allocations carry over.
        Client host(home / test.fault, updateServer.Port());
        host.parameter.downloadBlockSize = test.blockSize;
        host.parameter.downloaderCount = 5;
        host.parameter.downloadRetries = test.downloadRetries;
        const size_t requestsBefore = Ranges(test.name).size();
        const auto requests = [&] { return Ranges(test.name).size() - requestsBefore; };

        ASSERT_EQ(host.Create(), true);
        bool isAsked = false;
        EXPECT_TRUE(WaitUntil([&] {
            if (!isVersionFile && !isAsked && host->GetState() == kStateReady) {
                isAsked = host->AddFileToUpdateGroup(test.name.c_str(), Client::kUpdateGroup);
            }
            const bool failed =
                isVersionFile ? host->GetState() == kStateFailed : host->IsFileUpdateFailed(test.name.c_str());
            // Also stops at too many requests, so a client that keeps asking fails here without
            // using up the whole wait.
            return failed || requests() > test.mostRequests;
        }));
        EXPECT_LE(requests(), test.mostRequests);
        // Memory still held after the failure, not the peak: a large buffer may be allocated for a
        // while but must have been returned.
        EXPECT_LT(host.allocator.LiveBytes(), 4u << 20);
        // The log may grow with the requests, but not with the size that was announced.
        EXPECT_LT(host.log.Text().size(), kMostLogPerRequest * requests());
    }
}

// Only a shorter copy shows that the announced bytes are not there. A longer one may hold them, and the checks judge
// them.
TEST_F(DownloadTest, AMirrorWhoseCopyIsLongerStillServesTheAnnouncedBytes) {
    product.Put("large file", RandomContent(3 * kBlockSize));
    Publish();
    mirror.Tamper([](const Mirror::Request&, std::optional<std::string>& download) {
        // There is no download to lengthen when the mirror does not have the file.
        if (download) *download += "and more";
    });
    ASSERT_TRUE(client.Start() && client.Fetch("large file"));
    EXPECT_TRUE(Holds(client, product, {"large file"}));
}

TEST_F(DownloadTest, ListedSizesThatCannotBeTrueFailWithoutBeingAllocated) {
    // Both are less than a header with a single record, which even a file without content needs.
    const uint32_t kFileSizes[] = {0, kSingleHeaderSize - 1};
    // Pairs of header size and total size. In {104, 103} the header exceeds the total by one byte,
    // and the last pair lies near the 32-bit limit, where further additions wrap.
    const std::pair<uint32_t, uint32_t> kGroupSizes[] = {{0, 0},     {0, 1000},           {31, 3 * kBlockSize},
                                                         {104, 103}, {360'000'032, 1000}, {0xFFFFFFFC, 0xFFFFFFFF}};
    const Names files = PutFiles(product, "file", std::size(kFileSizes), 4 * kBlockSize);
    Names groups;
    for (size_t i = 0; i < std::size(kGroupSizes); ++i) {
        groups.push_back("group" + std::to_string(i));
        product.Group(groups[i], PutFiles(product, groups[i] + '/', 1, 4 * kBlockSize));
    }
    PublishEdited([&](VersionFileListing& listing) {
        // The files were put into the product before any group member, so they are expected to
        // hold the first places in the listing.
        for (size_t i = 0; i < files.size(); ++i) listing.files[i].sizeAndFlag = kFileSizes[i];
        for (size_t i = 0; i < groups.size(); ++i) {
            std::tie(listing.groups[i].fullHeaderSize, listing.groups[i].fullTotalSize) = kGroupSizes[i];
        }
    });
    ASSERT_TRUE(client.Start());

    for (const Names& names : {files, groups}) {
        for (const std::string& name : names) {
            EXPECT_FALSE(Fetch(name)) << name;
            // The same query answers for groups as well as for files.
            EXPECT_TRUE(client->IsFileUpdateFailed(name.c_str())) << name;
            // The peak also catches a buffer that was allocated and freed again, which the live
            // bytes would hide.
            EXPECT_LT(client.allocator.PeakBytes(), 4u << 20) << name;
        }
    }
}

}  // namespace
}  // namespace Testing
