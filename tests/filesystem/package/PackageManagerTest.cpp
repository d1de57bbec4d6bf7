/*
 * Builds small packages in memory, saves them to a temporary folder and checks which copy of a
 * file the package manager serves from them. Base packages are named before the start, and update
 * packages are found by number in the folder. The tests cover version choice, start-up phases,
 * verification, a second writer working on the same folder, and failed allocations. Parameters,
 * base packages and the state callback have to be set before Start, since loading happens there.
 * Tests with two Storage objects on one folder let them stand for two processes that share nothing
 * but the files.
 */
#include <filesystem>

#include "tests/filesystem/package/Storage.h"

namespace FileSystem {
namespace {

using namespace Testing;
using enum PackageManager::State;
using testing::ElementsAre;

using PackageManagerTest = StorageTest;

TEST_F(PackageManagerTest, TheHighestVersionWinsAndTheFirstLoadedKeepsATie) {
    // 0x8000 is the first version with the top bit of 16 set. Read as signed it would be negative
    // and lose to the update's 2, so this entry checks that versions compare as unsigned.
    storage.AddBasePackage(BuildPackage({Pack("tie", "base"), Pack("new in base", "base", {.version = 0x8000}),
                                         Pack("updated", "base"), Pack("gone", "base")}));
    ASSERT_TRUE(StartWith(
        BuildPackage({Pack("tie", "update"), Pack("new in base", "update", {.version = 2}),
                      Pack("updated", "update", {.version = 2}), Pack("gone", "", {.version = 2, .removed = true})})));
    EXPECT_EQ(storage.Read("tie"), "base");
    EXPECT_EQ(storage.Read("new in base"), "base");
    EXPECT_EQ(storage.Read("updated"), "update");

    // A removal is an entry of its own: it wins by version like any other and keeps that version
    // readable, while HasFile and opening treat the file as absent.
    EXPECT_EQ(storage.Version("gone"), 2);
    EXPECT_FALSE(storage.manager.HasFile(HashFileName("gone")));
    EXPECT_FALSE(storage.Open("gone", true));
    EXPECT_TRUE(storage.log.Has("2: file is removed when open read file"));
    EXPECT_FALSE(storage.manager.OpenReadFile(0xAB, false));
    EXPECT_TRUE(storage.log.Has("2: get no file information when open read file 00000000000000ab.pak in package."));
}

// Entries go to the index in order of id, in batches of blocks, and a file may have more than one in a package.
TEST_F(PackageManagerTest, EveryEntryOfALargePackageCountsAndTheFirstSlotKeepsATie) {
    // An entry has version 1 unless told otherwise. So "rises" goes from 1 to 2 and its later copy
    // wins, while "falls" goes from 3 to 2 and its earlier copy must stay.
    std::vector<PackedFile> files = {Pack("tie", "first"), Pack("rises", "old"), Pack("falls", "new", {.version = 3})};
    for (int number = 0; number < 1500; ++number) files.push_back(Pack(std::to_string(number), std::to_string(number)));
    // The second copies come 1500 entries after the first ones. With the small block capacity
    // below, the 1506 entries spread over many blocks, so copies of one id have to be matched
    // across blocks.
    files.insert(files.end(),
                 {Pack("tie", "second"), Pack("rises", "new", {.version = 2}), Pack("falls", "old", {.version = 2})});
    ASSERT_TRUE(StartWith(BuildPackage(files, {.blockCapacity = 7})));

    for (int number = 0; number < 1500; ++number) {
        ASSERT_EQ(storage.Read(std::to_string(number)), std::to_string(number)) << number;
    }
    EXPECT_EQ(storage.Read("tie"), "first");
    EXPECT_EQ(storage.Read("rises"), "new");
    EXPECT_EQ(storage.Read("falls"), "new");
}

TEST_F(PackageManagerTest, OpensEachPackageOnceAndStopsAtAGapInTheNumbers) {
    storage.NameBasePackage(folder / "missing.pak");
    storage.AddBasePackage(BuildPackage({Pack("base", "b")}));
    // This names the base package just added a second time, with another separator and other
    // letter case, and must count as the same file.
    storage.NameBasePackage(folder.Path() + "\\BASE1.pak");
    // Update package 1 is also named as a base package. It is opened read-only in that role, and
    // the later scan of the numbers must find it loaded already.
    storage.NameBasePackage(storage.PackagePath(1));
    for (const int number : {1, 2, 4}) {
        SaveFile(storage.PackagePath(number), BuildPackage({Pack(std::to_string(number), "x")}));
    }
    ASSERT_TRUE(storage.Start());

    // Number 3 does not exist, so the scan ends after 2 and the file in package 4 stays unknown,
    // with version 0.
    EXPECT_EQ((std::vector{storage.Version("base"), storage.Version("1"), storage.Version("2"), storage.Version("4")}),
              (std::vector<uint16_t>{1, 1, 1, 0}));
    // The two repeats are the base package in other spelling and package 1 met again by number.
    // The two read-only opens are the base package and package 1, which leaves package 2 as the
    // one open for writing.
    EXPECT_EQ(storage.log.Count("is already loaded or file hash corrupt."), 2u);
    EXPECT_EQ(storage.log.Count("success, write is not enabled."), 2u);
    EXPECT_EQ(storage.log.Count("data_2.pak\" success, write is enabled."), 1u);
}

TEST_F(PackageManagerTest, PassesThePhasesThatAreOnAndHasNoFileBeforeTheEnd) {
    storage.AddBasePackage(BuildPackage({Pack("a", "a")}));
    std::vector<PackageManager::State> states;
    // The callback runs inside Start, so it sees the manager in the middle of each phase. Until
    // kReady a lookup must give version 0 and a store must fail, even though the lists may be
    // loaded by then.
    storage.onState = [&](PackageManager::State state) {
        states.push_back(state);
        EXPECT_EQ(storage.Version("a") != 0, state == kReady);
        EXPECT_EQ(storage.Add(Pack("a", "a")), state == kReady);
    };
    const auto run = [&] {
        states.clear();
        EXPECT_TRUE(storage.Start());
        // Exit lets the same manager be started again with other parameters. The progress values
        // are read after it, so they have to outlive the run.
        storage.manager.Exit();
        const PackageManager& manager = storage.manager;
        return std::vector{manager.GetVerifyProgress(), manager.GetPhase3Progress(), manager.GetCheckOutProgress()};
    };
    EXPECT_THAT(run(), ElementsAre(1.f, 1.f, 1.f));
    EXPECT_THAT(states, ElementsAre(kLoadingLists, kReady));

    storage.parameter.verifyEnabled = storage.parameter.phase3Enabled = storage.parameter.checkOutEnabled = true;
    // A phase that is off reports full progress. Phase 3 is passed when on, yet its progress stays
    // at 0, unlike that of the other two.
    EXPECT_THAT(run(), ElementsAre(1.f, 0.f, 1.f));
    EXPECT_THAT(states, ElementsAre(kLoadingLists, kVerifying, kPhase3, kCheckingOut, kReady));
}

TEST_F(PackageManagerTest, VerificationDropsDamagedContentsOnly) {
    PackedFile damaged = Pack("damaged", "content");
    // The bit is flipped after Pack has filled in the record, so the stored bytes no longer agree
    // with what the record says of them.
    damaged.stored[3] ^= 1;
    storage.AddBasePackage(BuildPackage(
        {Pack("good", "content"), damaged, Pack("empty", ""), Pack("gone", "", {.version = 3, .removed = true})}));
    storage.parameter.verifyEnabled = true;
    ASSERT_TRUE(storage.Start());

    // One message means that neither the empty file nor the removal entry, which has no content to
    // check, was taken for damaged.
    EXPECT_EQ(storage.log.Count("1: the content of file"), 1u);
    EXPECT_EQ(storage.Version("damaged"), 0);
    EXPECT_EQ(storage.Read("good"), "content");
    EXPECT_EQ(storage.Read("empty"), "");
    EXPECT_EQ(storage.Version("gone"), 3);
}

TEST_F(PackageManagerTest, AnotherWriterDoesNotBringBackWhatVerificationHasDropped) {
    PackedFile damaged = Pack("damaged", "content");
    damaged.stored[3] ^= 1;
    storage.parameter.verifyEnabled = true;
    ASSERT_TRUE(StartWith(BuildPackage({damaged}, {.freeSpace = 100})));
    // The second storage has verification off, so it keeps the damaged entry and writes to the
    // same package, which makes the first one read the lists again on its next store.
    Storage other(folder.Path());
    ASSERT_TRUE(other.Start() && other.Add(Pack("other", "bytes")));

    // The download has the same version 1 as the damaged entry. Had the reload brought that entry
    // back, the file would count as present and its broken bytes would be served.
    EXPECT_TRUE(storage.Add(Pack("damaged", "content")));
    EXPECT_EQ(storage.Read("damaged"), "content");
    EXPECT_EQ(storage.Read("other"), "bytes");
}

// Another process formats the update package, whose copy of "f" hid the base package's. A check of "g" would cost more
// than catching up.
TEST_F(PackageManagerTest, AFileThatAReloadGivesUpFallsBackOnItsCopyInAnotherPackage) {
    const std::string large = RandomContent(1 << 20);
    for (const bool writesFirst : {false, true}) {
        SCOPED_TRACE(writesFirst ? "written first" : "read first");
        const TempFolder place;
        Storage first(place.Path()), other(place.Path());
        first.AddBasePackage(BuildPackage({Pack("f", "older")}));
        other.NameBasePackage(place / "base0.pak");
        SaveFile(first.PackagePath(1), BuildPackage({Pack("f", "newer", {.version = 2}), Pack("g", large)}));
        ASSERT_TRUE(first.Start());
        ASSERT_EQ(first.Read("f"), "newer");
        // The first storage has its lists in memory by now, so the damage shows only to the other
        // one, which starts afterwards.
        FlipBit(first.PackagePath(1), kFirstBlockOffset);
        ASSERT_TRUE(other.Start() && other.Add(Pack("theirs", "t")));

        // The first storage can notice the change in two ways: a store that has to catch up with
        // the package, or a read whose content is gone. Both must end in the same fallback from
        // version 2 to 1.
        if (writesFirst) {
            EXPECT_TRUE(first.Add(Pack("mine", "m")));
        } else {
            EXPECT_EQ(first.Read("g"), std::nullopt);
        }
        EXPECT_EQ(first.Version("f"), 1);
        EXPECT_EQ(first.Read("f"), "older");
    }
}

TEST_F(PackageManagerTest, TheIndexTakesAtMostAHundredBytesAnEntry) {
    std::vector<PackedFile> files;
    for (FileId id = 1; id <= 2000; ++id) files.push_back(Pack(id, "", {.checkOut = CheckOut{"a"}}));
    ASSERT_TRUE(StartWith(BuildPackage(files)));
    // The limit is on the peak, so temporary memory used while loading counts too: 2000 entries
    // may take 200000 bytes at most.
    EXPECT_LE(storage.allocator.PeakBytes(), 100 * files.size());
}

TEST_F(PackageManagerTest, NoFailedAllocationCrashesLeaksOrServesWrongBytes) {
    const std::string content = CompressibleContent(2000);
    const PackOptions form = {.method = Compression::kSnappy, .scrambled = true, .checkOut = CheckOut{"out/a"}};
    PackOptions update = form;
    update.version = 2;
    update.wanted = Compression::kLzo;
    const std::vector<PackedFile> downloads = {Pack("a", content, update), Pack("b", content)};
    const std::string package = BuildPackage({Pack("a", content, form)}, {.freeSpace = 10000});

    // Pass n makes the n-th request fail. The loop ends with the first pass that needs fewer
    // requests than that, so the last pass also runs the whole sequence without a failure.
    for (uint64_t failing = 1;; ++failing) {
        SCOPED_TRACE(failing);
        const TempFolder place;
        Storage attempt(place.Path());
        SaveFile(attempt.PackagePath(1), package);
        attempt.parameter.checkOutEnabled = attempt.parameter.verifyEnabled = true;
        attempt.allocator.FailRequest(failing);
        ASSERT_TRUE(attempt.Start());
        for (const PackedFile& download : downloads) {
            const bool isStored = attempt.Add(download);
            // A store may fail, but its result and the index must agree: the new version is
            // visible exactly when Add reported success.
            EXPECT_EQ(attempt.manager.GetFileVersion(download.record.id) == download.record.version, isStored);
        }
        for (const bool async : {false, true}) {
            // A read that fails gives no value and is accepted here; a read that succeeds must
            // give the right bytes.
            for (const char* name : {"a", "b"}) EXPECT_TRUE(attempt.Read(name, async).value_or(content) == content);
        }
        // Package 1 has 10000 bytes free, enough for both downloads, so a second package would
        // mean that a shortage of memory was taken for a lack of room.
        EXPECT_FALSE(std::filesystem::exists(attempt.PackagePath(2)));
        EXPECT_TRUE(attempt.Version("a") != 2 || LoadFile(place / "out/a") == content || attempt.log.Has("2: "));
        if (!attempt.allocator.HasFailed()) break;
    }
}

// With updating off a package is opened read-only only, so that one failed request fails its open.
TEST_F(PackageManagerTest, AShortageHidesNoPackageOfAnotherProcessForGood) {
    for (uint64_t failing = 1;; ++failing) {
        SCOPED_TRACE(failing);
        const TempFolder place;
        Storage reader(place.Path());
        reader.parameter.updateEnabled = false;
        // The start comes before the packages exist, so that opening them is left to the catching
        // up, where the request fails.
        ASSERT_TRUE(reader.Start());
        SaveFile(reader.PackagePath(1), BuildPackage({Pack("a", "first")}));
        SaveFile(reader.PackagePath(2), BuildPackage({Pack("b", "second")}));

        reader.allocator.FailRequest(failing);
        reader.manager.CatchUpWithFolder();
        if (!reader.allocator.HasFailed()) break;
        // The second call has memory again and must retry what the first one could not open, and
        // also go on to the package after it.
        reader.manager.CatchUpWithFolder();
        EXPECT_EQ(reader.Read("a"), "first");
        EXPECT_EQ(reader.Read("b"), "second");
    }
}

// The package has no room but that of the old version, and has to be opened or read again first.
TEST_F(PackageManagerTest, AShortageInCatchingUpWithAnotherProcessMakesNoPackage) {
    for (const bool isOpenAlready : {false, true}) {
        for (uint64_t failing = 1;; ++failing) {
            const TempFolder place;
            Storage attempt(place.Path());
            Storage other(place.Path());
            // Exactly one of the two starts runs. Started before the package is saved, the storage
            // must open it during Add; started after, it must read again what the other one
            // changed.
            ASSERT_TRUE(isOpenAlready || attempt.Start());
            SaveFile(attempt.PackagePath(1), BuildPackage({Pack("a", "one")}, {.freeSpace = 1}));
            ASSERT_TRUE(!isOpenAlready || attempt.Start());
            ASSERT_TRUE(other.Start() && other.Add(Pack("theirs", "t")));

            attempt.allocator.FailRequest(failing);
            const PackedFile update = Pack("a", "two", {.version = 2});
            // The first try may fail for want of memory, but the second must succeed by reusing
            // the three bytes of "one" for "two", as the other storage has taken the one free
            // byte.
            EXPECT_TRUE(attempt.Add(update) || attempt.Add(update));
            EXPECT_THAT(ListFolder(place.Path()), ElementsAre("data_1.pak")) << failing;
            if (!attempt.allocator.HasFailed()) break;
        }
    }
}

// Each request for memory fails in turn while a store makes a package. A shortage fails the store for now; only a
// package that cannot be made at all refuses it.
TEST_F(PackageManagerTest, AShortageInMakingAPackageRefusesNoStore) {
    const PackedFile added = Pack("b", RandomContent(5000));
    for (uint64_t failing = 1;; ++failing) {
        SCOPED_TRACE(failing);
        const TempFolder place;
        Storage attempt(place.Path());
        SaveFile(attempt.PackagePath(1), BuildPackage({Pack("a", "one")}, {.freeSpace = 1}));
        ASSERT_TRUE(attempt.Start());

        attempt.allocator.FailRequest(failing);
        // The manager is called directly to get the exact result, since Add tells only success or
        // failure.
        const PackageFile::WriteResult result = attempt.manager.AddPackagedFile(added.record, added.Stored());
        if (!attempt.allocator.HasFailed()) {
            EXPECT_EQ(result, PackageFile::WriteResult::kStored);
            break;
        }
        EXPECT_NE(result, PackageFile::WriteResult::kRefused);
        // This must hold whether the first call failed or stored the file in spite of the
        // shortage, so storing the same version again has to count as success.
        EXPECT_TRUE(attempt.Add(added));
    }
}

}  // namespace
}  // namespace FileSystem
