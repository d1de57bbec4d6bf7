/*
 * Checks how package entries are written out as plain files into the storage's folder. Most cases
 * build a package as a string, start a storage on it and then look at the folder and the log.
 * Files reach the disk in two ways: in the phase during the start that checkOutEnabled turns on,
 * and when Add stores a new version. Several Storage objects on one folder act as several
 * processes, and onState lets one of them act in the middle of another's start. Further cases hold
 * the rules that keep a path inside the folder and away from the names of packages.
 */
#include <sys/stat.h>

#include <filesystem>

#include "filesystem/package/CheckOutFile.h"
#include "tests/filesystem/package/Storage.h"
#include "tests/support/ChildProcess.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>

#include <csignal>
#endif

namespace FileSystem {
namespace {

using namespace Testing;
using namespace std::string_literals;

// Turns the phase on for the storage of the fixture only. A Storage that a case makes for itself
// has to set checkOutEnabled on its own where it needs it.
class CheckOutTest : public StorageTest {
protected:
    CheckOutTest() { storage.parameter.checkOutEnabled = true; }

    // Tells a file that the check-out wrote from one that the test saved: the first carries the
    // one set time of these entries, the second the time of the test run. A file that does not
    // exist gives false.
    bool HasPublishedTime(const std::string& name) const {
        constexpr time_t kStartOf2020 = 1577836800;
        struct stat status = {};
        return stat((folder / name).c_str(), &status) == 0 && status.st_mtime == kStartOf2020;
    }
};

// The path serves both as the entry's name in the package and as its place on disk, so a case can
// ask for Read(path) and for LoadFile(folder / path) alike.
PackedFile CheckOutEntry(const std::string& path, std::string_view content, uint16_t version = 1) {
    return Pack(path, content, {.version = version, .checkOut = CheckOut{path}});
}

TEST_F(CheckOutTest, EveryFormLandsOnDiskWithItsTime) {
    const std::string content = CompressibleContent(10000);
    // The path mixes both separators and leads through two folders that are not there, since bin
    // is removed before each round. The file must still land at bin/deep/game.exe.
    for (const PackOptions& form : EveryStoredForm({"bin\\deep/game.exe", 0x22})) {
        SCOPED_TRACE(Describe(form));
        std::filesystem::remove_all(folder / "bin");
        ASSERT_TRUE(StartWith(BuildPackage({Pack("game", content, form)})));
        const bool isCheckOut = form.checkOut.has_value();
        EXPECT_EQ(LoadFile(folder / "bin/deep/game.exe") == content, isCheckOut);
        EXPECT_EQ(HasPublishedTime("bin/deep/game.exe"), isCheckOut);

        uint32_t attributes = 0;
        uint64_t time = 0;
        // For a form without a check-out the query must fail and leave both outputs at the 0 that
        // they start with.
        EXPECT_EQ(storage.manager.GetFileAttributesAndTime(HashFileName("game"), &attributes, &time), isCheckOut);
        EXPECT_EQ(attributes, isCheckOut ? 0x22u : 0);
        EXPECT_EQ(time, isCheckOut ? CheckOut().time : 0);
    }
}

TEST_F(CheckOutTest, OnlyAFileThatDiffersIsWritten) {
    const std::string content = RandomContent(9000);
    SaveFile(folder / "same", content);
    // The same length with only the last byte inverted: a comparison that stopped at the size, or
    // before byte 9000, would take this file for up to date.
    SaveFile(folder / "changed", content.substr(0, 8999) + static_cast<char>(~content.back()));
    // The right content is a prefix of this file, so a write that did not also shorten it would
    // leave the x at the end.
    SaveFile(folder / "longer", content + "x");
    SaveFile(folder / "emptied", content);
    // An entry that is marked as removed must not delete the file that lies at its path.
    SaveFile(folder / "removed", "stays");
    ASSERT_TRUE(StartWith(BuildPackage({CheckOutEntry("same", content), CheckOutEntry("changed", content),
                                        CheckOutEntry("longer", content), CheckOutEntry("emptied", ""),
                                        Pack("removed", "", {.checkOut = CheckOut{"removed"}, .removed = true})})));
    // The bytes are right but the time is still that of the test run, which shows that a file with
    // equal content is not written again.
    EXPECT_FALSE(HasPublishedTime("same"));
    EXPECT_TRUE(LoadFile(folder / "changed") == content);
    EXPECT_TRUE(LoadFile(folder / "longer") == content);
    EXPECT_EQ(LoadFile(folder / "emptied"), "");
    EXPECT_EQ(LoadFile(folder / "removed"), "stays");
}

// The phase passes over an index without check-out entries, so it must count the versions that win.
TEST_F(CheckOutTest, ThePhaseWritesWhatTheWinningVersionsCheckOut) {
    // The two packages swap roles: a is plain in version 1 and checked out in version 2, b the
    // other way round. So a must be written with the new content, and b must not appear, although
    // the base package has a check-out entry for it.
    storage.AddBasePackage(BuildPackage({Pack("a", "plain"), CheckOutEntry("b", "old")}));
    ASSERT_TRUE(StartWith(BuildPackage({CheckOutEntry("a", "new", 2), Pack("b", "plain", {.version = 2})})));
    EXPECT_EQ(LoadFile(folder / "a"), "new");
    EXPECT_EQ(LoadFile(folder / "b"), std::nullopt);
}

TEST_F(CheckOutTest, WithThePhaseOffOnlyANewVersionIsWritten) {
    storage.parameter.checkOutEnabled = false;
    ASSERT_TRUE(StartWith(BuildPackage({CheckOutEntry("a", "one")})));
    EXPECT_EQ(LoadFile(folder / "a"), std::nullopt);
    // Storing a new version writes its file as part of the call, whatever checkOutEnabled says;
    // the start before it wrote nothing.
    EXPECT_TRUE(storage.Add(CheckOutEntry("a", "two", 2)));
    EXPECT_EQ(LoadFile(folder / "a"), "two");
}

// A folder stands in for a running program: on every platform it can be renamed but not deleted.
TEST_F(CheckOutTest, WhatCannotBeDeletedIsMovedAsideUnderAFreeName) {
    // The folder bin/game is not empty, so it cannot be deleted and has to move to removed_files.
    // There the name game is held by another folder that cannot be deleted, while game0 is a plain
    // file that can be. The folder therefore takes the place of game0, and what was moved earlier
    // stays untouched.
    SaveFile(folder / "bin/game/mark", "in the way");
    SaveFile(folder / "removed_files/game/mark", "moved earlier");
    SaveFile(folder / "removed_files/game0", "can be deleted by now");
    ASSERT_TRUE(StartWith(BuildPackage({CheckOutEntry("bin\\game", "new")})));
    EXPECT_EQ(LoadFile(folder / "bin/game"), "new");
    EXPECT_EQ(LoadFile(folder / "removed_files/game/mark"), "moved earlier");
    EXPECT_EQ(LoadFile(folder / "removed_files/game0/mark"), "in the way");
}

TEST_F(CheckOutTest, AFailureIsLoggedAndStopsNoOtherFile) {
    // The first entry needs a folder where this plain file is. The second finds a folder with
    // content in its place, and as removed_files is a plain file too, there is nowhere to move
    // that folder.
    SaveFile(folder / "file", "");
    SaveFile(folder / "stuck/mark", "");
    SaveFile(folder / "removed_files", "not a folder");
    PackedFile cutHeader = CheckOutEntry("cut header", "");
    // With empty content, one byte less already cuts the check-out header. In the next entry the
    // header is whole and the missing byte is one of the content.
    --cutHeader.record.storedSize;
    PackedFile cutBody = CheckOutEntry("cut body", "content");
    --cutBody.record.storedSize;
    PackedFile tooShort = CheckOutEntry("too short", "content");
    // All stored bytes are there, but the record promises 8 where the content has 7.
    ++tooShort.record.originalSize;
    ASSERT_TRUE(StartWith(BuildPackage({CheckOutEntry("file/below", "x"), CheckOutEntry("stuck", "x"), cutHeader,
                                        cutBody, tooShort, CheckOutEntry("good", "x")})));

    // Five of the six entries fail, each with one error, and the last one must still be written.
    EXPECT_EQ(storage.log.Count("2: "), 5u) << storage.log.Text();
    EXPECT_TRUE(storage.log.Has("2: Open write file failed when process downloaded unpackaged file"));
    EXPECT_TRUE(storage.log.Has("2: Remove unpackaged file failed when write unpackaged file"));
    EXPECT_EQ(LoadFile(folder / "cut header"), std::nullopt);
    EXPECT_EQ(LoadFile(folder / "cut body"), std::nullopt);
    EXPECT_EQ(LoadFile(folder / "good"), "x");
}

TEST_F(CheckOutTest, TheNewerFileOfAnotherProcessIsNotWrittenOver) {
    // The old room holds 10 bytes. The 4 bytes of the first content fit into it, so the old bytes
    // are written over, while the 25 of the second do not and go elsewhere in the package.
    for (const std::string newer : {"2222", "too long for the old room"}) {
        storage.manager.Exit();
        Storage other(folder.Path());
        SaveFile(storage.PackagePath(1), BuildPackage({CheckOutEntry("loader.exe", "1111111111")}, {.freeSpace = 100}));
        ASSERT_TRUE(other.Start());
        // The other process stores version 2 just as this one begins its check-out, so the
        // position that this one has read belongs to version 1. It must end up with the new
        // content on disk and in its index, and without an error.
        storage.onState = [&](PackageManager::State state) {
            if (state == PackageManager::State::kCheckingOut) other.Add(CheckOutEntry("loader.exe", newer, 2));
        };
        ASSERT_TRUE(storage.Start());
        EXPECT_EQ(LoadFile(folder / "loader.exe"), newer);
        EXPECT_EQ(storage.Read("loader.exe"), newer);
        EXPECT_FALSE(storage.log.Has("2: "));
    }
}

// Scrambled and packed, an entry needs memory to be unscrambled and to be unpacked, and a long path, its folders and
// the name to move a file aside to need memory too. Windows takes no path that long.
TEST_F(CheckOutTest, AShortageIsReportedAsOne) {
    const std::string content = CompressibleContent(3000);
    std::vector<std::string> paths = {"out/a"};
    std::vector<std::string> inTheWay;  // and moved aside
#ifndef _WIN32
    // These three paths have 250 bytes each, divided in different ways: 150 + 1 + 99, 248 + 1 + 1,
    // and one name of 250. The last is also put in the way as a folder, so moving it aside needs a
    // long path as well.
    paths.push_back(std::string(150, 'd') + "/" + std::string(99, 'f'));
    paths.push_back(std::string(248, 'd') + "/f");
    inTheWay.push_back(std::string(250, 'f'));
    paths.push_back(inTheWay.back());
#endif
    std::vector<PackedFile> files;
    for (const std::string& path : paths) {
        files.push_back(
            Pack(path, content, {.method = Compression::kLzo, .scrambled = true, .checkOut = CheckOut{path}}));
    }
    const std::string package = BuildPackage(files);

    // Each round lets a later request fail, until a start gets through with none refused. A folder
    // of its own for each round keeps a file of an earlier round from passing for a written one.
    for (uint64_t failing = 1;; ++failing) {
        SCOPED_TRACE(failing);
        const TempFolder place;
        Storage attempt(place.Path());
        attempt.parameter.checkOutEnabled = true;
        SaveFile(attempt.PackagePath(1), package);
        for (const std::string& path : inTheWay) SaveFile(place / (path + "/mark"), "");
        attempt.allocator.FailRequest(failing);
        // The start as a whole succeeds whichever request fails; only single files may be lost.
        ASSERT_TRUE(attempt.Start());
        // A file counts as missing only if its entry got into the index. If the shortage already
        // kept the entry out, its version is not 1 and no error about its file is expected.
        const auto isMissing = [&](const std::string& path) {
            const bool isWritten = std::filesystem::is_regular_file(place / path) && LoadFile(place / path) == content;
            return !isWritten && attempt.Version(path) == 1;
        };
        // There must be one error for each missing file, and each error must give memory or
        // mapping as the cause, so that a shortage is not reported as damaged data.
        EXPECT_EQ(attempt.log.Count("2: "), static_cast<size_t>(std::ranges::count_if(paths, isMissing)));
        EXPECT_EQ(attempt.log.Count("2: "),
                  attempt.log.Count("not enough memory") + attempt.log.Count("cannot be mapped"))
            << attempt.log.Text();
        if (!attempt.allocator.HasFailed()) break;
    }
}

// The base package is read-only, as the runner opens it, so the other process puts its version into an update package.
TEST_F(CheckOutTest, ANewerVersionInAnotherPackageWins) {
    enum class When { kAtStartInAnOpenPackage, kAtStartInANewPackage, kWhenStoringAnOlderOne };
    // In the first two cases the other process stores version 2 while the first one checks out:
    // into update package 1, which the first has open, or into an update package that does not
    // exist yet. In the third it stores version 3 after the start, and the first process then
    // tries to store version 2.
    for (const When when : {When::kAtStartInAnOpenPackage, When::kAtStartInANewPackage, When::kWhenStoringAnOlderOne}) {
        SCOPED_TRACE(static_cast<int>(when));
        const TempFolder place;
        Storage first(place.Path()), other(place.Path());
        first.parameter.checkOutEnabled = other.parameter.checkOutEnabled = true;
        first.AddBasePackage(BuildPackage({CheckOutEntry("loader.exe", "1111111111")}));
        other.NameBasePackage(place / "base0.pak");
        // Too full for the other's version, which then goes into a package of its own.
        if (when != When::kAtStartInANewPackage) SaveFile(first.PackagePath(1), BuildPackage({}, {.freeSpace = 100}));
        // The 1000 bytes do not fit into the 100 that are free in package 1, so version 3 lands in
        // another package. The single byte of version 2 would fit into package 1, and the first
        // process must find the newer version elsewhere before it writes the file.
        const std::string newer = when == When::kWhenStoringAnOlderOne ? RandomContent(1000) : "2222";

        ASSERT_TRUE(other.Start());
        first.onState = [&](PackageManager::State state) {
            if (state == PackageManager::State::kCheckingOut && when != When::kWhenStoringAnOlderOne) {
                EXPECT_TRUE(other.Add(CheckOutEntry("loader.exe", newer, 2)));
            }
        };
        ASSERT_TRUE(first.Start());
        if (when == When::kWhenStoringAnOlderOne) {
            ASSERT_TRUE(other.Add(CheckOutEntry("loader.exe", newer, 3)));
            // The call returns true although version 3 is there already: an older version counts
            // as dealt with, and the newer one stays in the index and on disk.
            EXPECT_TRUE(first.Add(CheckOutEntry("loader.exe", "2", 2)));
        }
        EXPECT_EQ(LoadFile(place / "loader.exe"), newer);
        EXPECT_EQ(first.Read("loader.exe"), newer);
        EXPECT_FALSE(first.log.Has("2: ")) << first.log.Text();
    }
}

// A creation that a crash cut short leaves a file of no bytes, which the writer passes over for the next number.
// Another process may be making such a file at that moment, so it is looked at again.
TEST_F(CheckOutTest, AnUpdatePackageOfNoUseHidesNothingThatIsStoredAfterIt) {
    const std::string newer = "too long for the old room";
    // This package is built without free space and number 2 is the empty file, so the longer
    // version 2 has to go into number 3.
    SaveFile(storage.PackagePath(1), BuildPackage({CheckOutEntry("loader.exe", "1111")}));
    SaveFile(storage.PackagePath(2), "");
    Storage running(folder.Path()), writer(folder.Path());
    running.parameter.checkOutEnabled = writer.parameter.checkOutEnabled = true;
    ASSERT_TRUE(running.Start() && writer.Start());
    ASSERT_TRUE(writer.Add(CheckOutEntry("loader.exe", newer, 2)));
    ASSERT_TRUE(std::filesystem::exists(storage.PackagePath(3)));

    ASSERT_TRUE(storage.Start());
    EXPECT_EQ(storage.Version("loader.exe"), 2);
    EXPECT_EQ(LoadFile(folder / "loader.exe"), newer);
    // This process started before package 3 existed and must find it although the number in
    // between is of no use.
    running.manager.CatchUpWithFolder();
    EXPECT_EQ(running.Version("loader.exe"), 2);

    // Number 2 now becomes a whole package with the newest version, as if its creator had
    // finished. Each of the three processes has passed over it before and must still take it in
    // when it next catches up.
    SaveFile(storage.PackagePath(2), BuildPackage({CheckOutEntry("loader.exe", "3", 3)}));
    for (Storage* process : {&storage, &running, &writer}) {
        process->manager.CatchUpWithFolder();
        EXPECT_EQ(process->Version("loader.exe"), 3);
    }
    EXPECT_EQ(LoadFile(folder / "loader.exe"), "3");
    // The useless package lies in this process's way more than once, yet a single error is logged
    // in all.
    EXPECT_EQ(running.log.Count("2: "), 1u) << running.log.Text();
}

TEST_F(CheckOutTest, NoPathDisplacesAPackageOrTakesItsName) {
    // The paths name the package in use, the next one to be created, that one's draft and the base
    // package. Some use spellings that Windows takes for the same name: other letter case, a
    // leading ./ and dots or spaces at the end. The path data_2.pak/a would make a folder that
    // blocks the name of a later package.
    std::vector<std::string> paths = {"data_1.pak",     "./DATA_1.Pak", "data_1.pak. .", "data_2.pak",
                                      "data_2.pak.new", "data_2.pak/a", "base0.pak"};
    storage.AddBasePackage(BuildPackage({Pack("base", "b")}));
#ifdef _WIN32
    // Windows can give a file with a long name a second, short one that reaches the same file, so
    // a comparison of the spelling alone would not recognise the base package.
    const std::string longName = folder / "a long name.pak";
    SaveFile(longName, BuildPackage({}));
    storage.NameBasePackage(longName);
    char shortName[MAX_PATH];
    ASSERT_TRUE(GetShortPathNameA(longName.c_str(), shortName, MAX_PATH));
    paths.push_back(std::filesystem::path(shortName).filename().string());
#endif
    ASSERT_TRUE(StartWith(BuildPackage({}, {.freeSpace = 1000})));
    const std::vector<std::string> before = ListFolder(folder.Path());
    // Add succeeds all the same: the entry goes into the package, and only its file is refused,
    // with one error for each path. The read of data_1.pak at the end gets such an entry back.
    for (const std::string& path : paths) EXPECT_TRUE(storage.Add(CheckOutEntry(path, "x"))) << path;
    EXPECT_EQ(ListFolder(folder.Path()), before);
    EXPECT_EQ(storage.log.Count("2: The check out path"), paths.size());

    // These come close but can be the name of no package: there is something after .pak, no
    // number, or a subfolder before the name.
    for (const char* path : {"data_1.pak2", "data_.pak", "sub/data_1.pak"}) {
        EXPECT_TRUE(storage.Add(CheckOutEntry(path, "y")));
        EXPECT_EQ(LoadFile(folder / path), "y");
    }
    ASSERT_TRUE(storage.Start());
    EXPECT_EQ(storage.Read("base"), "b");
    EXPECT_EQ(storage.Read("data_1.pak"), "x");
}

TEST_F(CheckOutTest, APathOutOfTheFolderTouchesNothing) {
    SaveFile(folder / "victim", "precious");
    Storage inner(folder / "inner");
    inner.parameter.checkOutEnabled = true;
    // The inner folder lies right below the victim, so ../victim would hit it. The second path
    // holds a zero byte, kept by the s suffix; a C string would end there and the file would be
    // written as made.
    SaveFile(inner.PackagePath(1),
             BuildPackage({CheckOutEntry("../victim", "x"), CheckOutEntry("made\0rest"s, "x")}, {.freeSpace = 100}));
    ASSERT_TRUE(inner.Start());
    EXPECT_TRUE(inner.Add(CheckOutEntry("made\\..\\..\\victim", "x")));

    EXPECT_EQ(inner.log.Count("2: The check out path"), 3u);
    EXPECT_EQ(LoadFile(folder / "victim"), "precious");
    // Only the package itself may be there. The path that starts with made must be refused before
    // that folder is created.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "inner"), {}), 1);
}

TEST(CheckOutPathTest, KnowsEverySpellingOfAWayOut) {
    // Refused are the empty path, the folder itself, absolute and drive paths, streams, and steps
    // that lead out, as in a/../../b. Windows drops dots and spaces at the end of a name, so "a\..
    // \b" is a step up as well. Device names are refused in either letter case, in a folder or as
    // one, and with an extension.
    for (const char* path : {"",        ".",        "./",       "/a",          "\\a",         "\\\\host\\share",
                             "c:a",     "C:\\a",    "a:stream", "..",          "a/../../b",   "a\\.. \\b",
                             "a/.../b", "a/. ./b",  "NUL",      "a/con.txt",   "Aux .tar.gz", "prn/a",
                             "COM1",    "lpt9.log", "com\xB9",  "lpt\xC2\xB3", "CONOUT$"}) {
        EXPECT_FALSE(StaysInsideFolder(path)) << path;
    }
    // Names that merely contain dots or resemble a device are allowed, as ..a, a.con and com10. In
    // the last path the second byte of a character is 0x5C, the same value as the backslash.
    for (const char* path : {"a", "./a", "a//b", "bin\\game.exe", "..a/b..", ".hidden", "console", "a.con", "com",
                             "com10", "\xD5\x5C\\\xD5\x5C"}) {
        EXPECT_TRUE(StaysInsideFolder(path)) << path;
    }
}

#ifdef _WIN32
// The tests run under code page 936.
TEST(CheckOutPathTest, RefusesHalfACharacter) {
    // In this code page 0x81 begins a character of two bytes, and here no valid second byte
    // follows. Were it dropped in a conversion, the first path would turn into a step up and the
    // second into a device name.
    for (const char* path : {"..\x81", "nul\x81", "a/..\x81", "a\x81/b", "\xD5\x5C\x81"}) {
        EXPECT_FALSE(StaysInsideFolder(path)) << path;
    }
}

TEST_F(CheckOutTest, TheSecondByteOfACharacterIsNoSeparator) {
    const std::filesystem::path root = folder.Path();
    Storage chinese(folder / "\xCD\xF5\xD5\x5C");
    ASSERT_TRUE(chinese.Start() && chinese.Add(CheckOutEntry("\xD5\x5C.txt", "x")));
    const auto count = [](const std::filesystem::path& in) {
        return std::distance(std::filesystem::directory_iterator(in), {});
    };
    // The root holds just the storage's folder, and that folder just the package and the file. A
    // split at the second byte of a character would have made further folders.
    EXPECT_EQ(count(root), 1);
    EXPECT_EQ(count(root / L"王誠"), 2);
    EXPECT_TRUE(std::filesystem::exists(root / L"王誠" / L"誠.txt"));
}
#else
// The content fits the stream's buffer, so only the flush meets the limit.
const ChildRole kFullDisk("check-out-to-full-disk", [](const Arguments& arguments) {
    // This runs in a process of its own because the limit on file size would stay in force for the
    // tests that follow.
    Storage storage(arguments[0]);
    storage.parameter.checkOutEnabled = true;
    // By default this signal ends the process when a write goes beyond the limit; ignored, it lets
    // the write fail with an error instead. The limit of 3 bytes is below the 7 of the content.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {3, 3};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 && storage.Start() && storage.log.Has("2: Write file failed") ? 0 : 1;
});

TEST_F(CheckOutTest, AFailedFlushIsReportedAndLeavesNoPartOfTheFile) {
    SaveFile(storage.PackagePath(1), BuildPackage({CheckOutEntry("a", "content")}));
    EXPECT_EQ(ChildProcess(kFullDisk, {folder.Path()}).Wait(), 0);
    EXPECT_EQ(LoadFile(folder / "a"), std::nullopt);
}
#endif

}  // namespace
}  // namespace FileSystem
