// The file system through its public face, with updating off.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "filesystem/IFileSystem.h"
#include "filesystem/package/FileLock.h"
#include "filesystem/stream/LooseFile.h"
#include "tests/filesystem/package/Storage.h"
#include "tests/support/Client.h"
#include "tests/support/Files.h"
#include "tests/support/PackageWriter.h"

namespace FileSystem {
namespace {

using namespace Testing;

PackedFile LinksTo(const char* target, const std::vector<const char*>& aliases) {
    LinkGroup group = {.target = {HashFileName(target)}};
    for (const char* alias : aliases) group.aliases.push_back({HashFileName(alias)});
    return Pack(kVersionFileName, BuildVersionFile({.links = {group}}));
}

class FileSystemTest : public testing::Test {
protected:
    FileSystemTest() {
        client.parameter.updateEnabled = client.parameter.checkOutEnabled = false;
        client.parameter.packages = &base;
    }

    bool Start(const std::vector<PackedFile>& files) {
        SaveFile(basePath, BuildPackage(files));
        return client.Start();
    }

    std::string Read(const std::string& name, int mode, bool async = false) {
        const OpenFile file(client->OpenReadFile(name.c_str(), mode, false, async));
        return file && WaitUntil([&] { return !file->IsLoading(); }) ? ReadAvailable(*file) : "none";
    }

    TempFolder folder;
    const std::string basePath = folder / "base.pak";
    PACKAGE_PARAMETER base = {.path = basePath.c_str()};
    Client client{folder.Path(), 0};
};

TEST_F(FileSystemTest, RefusesABlockOfAnotherLayoutInSilence) {
    std::vector<FILE_SYSTEM_PARAMETER> blocks(3, client.parameter);
    --blocks[0].size;
    blocks[1].version = 2;
    blocks[2].memoryAllocator = nullptr;
    for (const FILE_SYSTEM_PARAMETER& block : blocks) EXPECT_FALSE(CreateFileSystem(&block));
    EXPECT_FALSE(CreateFileSystem(nullptr));
    EXPECT_EQ(client.log.Text(), "");
}

TEST_F(FileSystemTest, ABlockOfNothingButAnAllocatorGivesAnEmptyFileSystem) {
    client.parameter = {.memoryAllocator = &client.allocator, .waitForReady = true};
    ASSERT_TRUE(client.Create());
    EXPECT_EQ(client->GetState(), kStateReady);
    EXPECT_FALSE(client->IsFileExist("a"));
}

TEST_F(FileSystemTest, OnlyTheDiskIsServedWhileAnotherProcessHoldsUpTheLoading) {
    SaveFile(basePath, BuildPackage({Pack("a", "packaged")}));
    SaveFile(folder / "loose", "on disk");
    const Platform::MappableFile package(basePath.c_str(), Platform::MappableFile::Mode::kRead);
    FileLock lock(package.Descriptor());
    ASSERT_TRUE(lock.Lock());
    client.parameter.verifyEnabled = true;
    ASSERT_TRUE(client.Create());

    EXPECT_EQ(client->GetState(), kStateLoadingLists);
    EXPECT_EQ(Read(folder / "loose", kOpenDiskOnly), "none");
    EXPECT_EQ(Read(folder / "loose", kOpenDiskUnchecked), "on disk");
    EXPECT_FALSE(client->IsFileExist("a"));
    EXPECT_FALSE(client->ResetFailedUpdates());
    EXPECT_EQ(client->GetVerifyProgress(), 0);
    EXPECT_EQ(client->GetCheckOutProgress(), 1);

    lock.Unlock();
    ASSERT_TRUE(WaitUntil([&] { return client->GetState() == kStateReady; }));
    EXPECT_EQ(Read("a", kOpenPackagesOnly), "packaged");
    EXPECT_EQ(client->GetVerifyProgress(), 1);
}

TEST_F(FileSystemTest, TheStateNeverGoesBackAndReleaseMayComeAtAnyMoment) {
    SaveFile(basePath, BuildPackage({LinksTo("a", {"b"}), Pack("a", "a", {.checkOut = CheckOut{"a"}})}));
    client.parameter.verifyEnabled = client.parameter.phase3Enabled = client.parameter.checkOutEnabled = true;
    for (uint32_t round = 0; round < 40; ++round) {
        ASSERT_TRUE(client.Create());
        uint32_t highest = kStateLoadingLists;
        ASSERT_TRUE(WaitUntil([&] {
            const uint32_t state = client->GetState();
            EXPECT_GE(state, std::exchange(highest, state));
            return state >= round % kStateFailed;
        }));
        EXPECT_THAT(highest, testing::AnyOf(testing::Le(kStateCheckingOut), kStateReady));
        client.Release();
        EXPECT_EQ(client.allocator.LiveBlocks(), 0u);
    }
}

TEST_F(FileSystemTest, BadLinksEndInTheFailedState) {
    EXPECT_FALSE(Start({LinksTo("a", {"twice", "twice"}), Pack("a", "a")}));
    EXPECT_EQ(client->GetState(), kStateFailed);
    EXPECT_TRUE(client.log.Has("2: Load file link information failed."));
    EXPECT_EQ(Read("a", kOpenPackagesOnly), "none");

    client.parameter.waitForReady = true;
    EXPECT_FALSE(client.Create());
    EXPECT_TRUE(client.log.Has("0: Wait for ready failed."));
}

TEST_F(FileSystemTest, EachModeLooksInItsOwnOrder) {
    const std::string both = folder / "both", packaged = folder / "packaged", loose = folder / "loose";
    SaveFile(both, "disk");
    SaveFile(loose, "disk");
    ASSERT_TRUE(Start({Pack(both, "package"), Pack(packaged, "package")}));

    const std::pair<int, std::vector<std::string>> cases[] = {
        {kOpenPackagesFirst, {"package", "package", "disk"}}, {kOpenDiskFirst, {"disk", "package", "disk"}},
        {kOpenPackagesOnly, {"package", "package", "none"}},  {kOpenDiskOnly, {"disk", "none", "disk"}},
        {kOpenDiskUnchecked, {"disk", "none", "disk"}},       {kOpenDiskUnchecked + 1, {"none", "none", "none"}},
    };
    for (const auto& [mode, expected] : cases) {
        for (const bool async : {false, true}) {
            EXPECT_EQ((std::vector{Read(both, mode, async), Read(packaged, mode, async), Read(loose, mode, async)}),
                      expected)
                << mode;
        }
        EXPECT_FALSE(client->OpenReadFile(nullptr, mode, true, false));
    }
}

// A large packed file is unpacked only once it is read, so its damage shows then; yet a loose copy behind it must still
// be found, and an extract must leave its destination as it is.
TEST_F(FileSystemTest, ADamagedLargePackedFileGivesWayToItsLooseCopy) {
    const std::string both = folder / "both", packaged = folder / "packaged", copy = folder / "copy";
    const std::string content = CompressibleContent(1 << 20);
    const PackOptions damaged = {.method = Compression::kLzo, .declaredSize = (1 << 20) + 1};
    SaveFile(both, "disk");
    SaveFile(copy, "kept");
    ASSERT_TRUE(Start({Pack(both, content, damaged), Pack(packaged, content, damaged)}));

    EXPECT_EQ(Read(both, kOpenPackagesFirst), "disk");
    EXPECT_EQ(Read(both, kOpenPackagesOnly), "");
    EXPECT_FALSE(client->ExtractFile(packaged.c_str(), copy.c_str()));
    EXPECT_EQ(LoadFile(copy), "kept");
}

TEST_F(FileSystemTest, TheHostsOpenerDecidesAloneOutsideThePackages) {
    struct Opener final : IExternFileOpener {
        IReadFile* OpenExternFile(const char* name) override {
            return OpenLooseReadFile(allocator, (name + std::string(".host")).c_str(), false).release();
        }
        TrackingAllocator allocator;
    } opener;
    SaveFile(folder / "a.host", "host");
    SaveFile(folder / "b", "disk");
    client.parameter.externFileOpener = &opener;
    ASSERT_TRUE(Start({}));
    EXPECT_EQ(Read(folder / "a", kOpenPackagesFirst), "host");
    EXPECT_EQ(Read(folder / "b", kOpenDiskUnchecked), "none");
}

TEST_F(FileSystemTest, AnAliasAnswersForItsTargetAndARemovedFileIsGone) {
    ASSERT_TRUE(Start({LinksTo("dir/target", {"alias"}), Pack("dir/target", "content", {.version = 3}),
                       Pack("gone", "", {.version = 2, .removed = true})}));
    for (const char* name : {"DIR\\Target", "alias"}) {
        EXPECT_EQ(Read(name, kOpenPackagesOnly), "content");
        EXPECT_TRUE(client->IsFileExist(name) && client->IsFileReady(name));
    }
    EXPECT_FALSE(client->IsFileExist("gone"));
    EXPECT_FALSE(client->IsFileReady("unknown"));
    EXPECT_FALSE(client->IsFileExist(nullptr));

    uint32_t local = 9, server = 9;
    EXPECT_TRUE(client->GetFileVersions("alias", &local, &server));
    EXPECT_EQ(std::pair(local, server), std::pair(3u, 0u));
    EXPECT_TRUE(client->GetFileVersionsNoLink("alias", &local, &server));
    EXPECT_EQ(local, 0u);
    EXPECT_FALSE(client->GetFileVersions("alias", &local, nullptr));
}

TEST_F(FileSystemTest, ExtractsIntoNewFoldersAndReportsWhatItCannotWrite) {
    const std::string content = CompressibleContent(10000);
    ASSERT_TRUE(
        Start({LinksTo("a", {"alias"}), Pack("empty", ""), Pack("small", "s"),
               Pack("a", content, {.method = Compression::kLzma, .scrambled = true, .checkOut = CheckOut{"a"}})}));
    const std::string copy = folder / "new\\deeper/copy";
    EXPECT_TRUE(client->ExtractFile("alias", copy.c_str()));
    const std::string found = folder / "new/deeper/copy";
    EXPECT_TRUE(LoadFile(found) == content);
    struct stat status = {};
    EXPECT_EQ(stat(found.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 1577836800) << "the start of 2020";

    EXPECT_FALSE(client->ExtractFile("unknown", copy.c_str()));
    EXPECT_TRUE(LoadFile(found) == content);
    EXPECT_TRUE(client->ExtractFile("empty", copy.c_str()));
    EXPECT_EQ(LoadFile(found), "");
    EXPECT_FALSE(client->ExtractFile("a", (found + "/below a file").c_str()));
#ifndef _WIN32
    EXPECT_FALSE(client->ExtractFile("small", "/dev/full"));
#endif
}

TEST_F(FileSystemTest, AnExtractWritesTheHighestVersionOfAnyPackage) {
    ASSERT_TRUE(Start({Pack("small", "s")}));
    Storage other(folder.Path());
    other.NameBasePackage(basePath);
    ASSERT_TRUE(other.Start() && other.Add(Pack("small", "newer", {.version = 2})));
    const std::string copy = folder / "copy";
    EXPECT_TRUE(client->ExtractFile("small", copy.c_str()));
    EXPECT_EQ(LoadFile(copy), "newer");
}

TEST_F(FileSystemTest, EncodesAsAPackageScrambles) {
    ASSERT_TRUE(Start({}));
    std::string bytes = "some content";
    const auto size = static_cast<uint32_t>(bytes.size());
    EXPECT_TRUE(client->EncodeBuffer("Dir\\A", bytes.data(), size));
    EXPECT_EQ(bytes, Pack("dir/a", "some content", {.scrambled = true}).stored);
    EXPECT_TRUE(client->DecodeBuffer("dir/a", bytes.data(), size));
    EXPECT_EQ(bytes, "some content");
    EXPECT_FALSE(client->EncodeBuffer("a", bytes.data(), 0));
    EXPECT_FALSE(client->EncodeBuffer(nullptr, bytes.data(), size));
}

}  // namespace
}  // namespace FileSystem
