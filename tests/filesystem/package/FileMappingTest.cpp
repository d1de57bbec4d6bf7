/*
 * Checks the mapping of real files in a temporary folder: creating one filled with zeros, opening
 * an existing one and giving out views of parts of it. A new file is first made as a draft under
 * its name with .new added, and several cases count the files in the folder to see that no draft
 * or half-made file stays. A failure must give no mapping and a log line with the step that
 * failed. In the last case several processes create the same files at once.
 */
#include "filesystem/package/FileMapping.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <list>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TestHost.h"

namespace FileSystem {
namespace {

using namespace Testing;

class FileMappingTest : public testing::Test {
protected:
    Handle<IFileMapping> Open(uint32_t size, bool write) {
        return Handle<IFileMapping>(system.CreateFileMapping(path.c_str(), size, write));
    }
    size_t CountFiles() const { return std::distance(std::filesystem::directory_iterator(folder.Path()), {}); }

    TestHost host;
    TempFolder folder;
    FileMappingSystem system{host.owner};
    const std::string path = folder / "file.pak";
};

TEST_F(FileMappingTest, CreatesZerosAndWritesThroughAnUnalignedView) {
    constexpr uint32_t kSize = (2 << 20) + 7;
    {
        const auto mapping = Open(kSize, true);
        ASSERT_TRUE(mapping);
        // Offset 70001 is 65536 + 4465 and lies on no page boundary, while the system maps only
        // from such boundaries. The mapping has to begin earlier, and the view must step over the
        // rest.
        const View view(mapping->MapView(70001, 3, true, true));
        ASSERT_TRUE(view);
        std::copy_n("abc", view->GetSize(), ViewBytes(view).begin());
        EXPECT_TRUE(view->Flush());
    }
    EXPECT_TRUE(LoadFile(path) == std::string(kSize, '\0').replace(70001, 3, "abc"));
    EXPECT_EQ(CountFiles(), 1u);
}

TEST_F(FileMappingTest, MapsAnExistingFileAtItsOwnLengthAndNothingBeyond) {
    SaveFile(path, "0123456789");
    // The size is meant for a new file; an existing one keeps its 10 bytes, whatever is asked for.
    // A view of size 0 reaches to the end, so offset 7 gives 789.
    const auto mapping = Open(5000, false);
    ASSERT_TRUE(mapping);
    EXPECT_EQ(mapping->GetSize(), 10u);
    EXPECT_EQ(AsText(ViewBytes(View(mapping->MapView(7, 0, true, false)))), "789");

    // A view at the very end is refused even with size 0. The last pair would wrap in 32 bits: 5 +
    // 4294967293 gives 2, which looks as if it lay inside the file.
    const std::pair<uint32_t, uint32_t> kOutside[] = {{10, 0}, {10, 1}, {7, 4}, {0, 11}, {5, UINT32_MAX - 2}};
    for (const auto& [offset, size] : kOutside) EXPECT_EQ(mapping->MapView(offset, size, true, false), nullptr);
    EXPECT_EQ(mapping->MapView(0, 1, true, true), nullptr);
    EXPECT_EQ(host.log.Text(), "");

    EXPECT_NE(mapping->MapView(0, 1, true, false), nullptr);  // left for the mapping to release
}

TEST_F(FileMappingTest, SaysWhyAFileCannotBeMapped) {
    EXPECT_FALSE(Open(100, false));
    EXPECT_TRUE(host.log.Has("1: create file mapping of file " + path + " failed when open file, err="));
    SaveFile(path, "");
    // An existing file of no bytes is refused even for writing; it is not filled up to the
    // requested size.
    EXPECT_FALSE(Open(100, true));
    EXPECT_TRUE(host.log.Has("1: create file mapping of file " + path + " failed when get file size, err="));
}

TEST_F(FileMappingTest, SaysWhyADraftCannotBeOpened) {
    // A folder at the draft's name makes the opening fail. The test makes the same attempt itself
    // and takes the error code at once, to compare it with the one in the log.
    std::filesystem::create_directory(path + ".new");
    const Platform::MappableFile draft((path + ".new").c_str(), Platform::MappableFile::Mode::kDraft);
    const std::string error = std::to_string(Platform::LastError());
    EXPECT_FALSE(Open(100, true));
    EXPECT_THAT(host.log.Lines(), testing::ElementsAre(testing::EndsWith("failed when open file, err=" + error + '.')));
}

#ifdef _WIN32
TEST_F(FileMappingTest, AnOpenFileCanBeNeitherRemovedNorRenamed) {
    for (const char* kind : {"new", "existing"}) {
        const auto mapping = Open(100, true);
        EXPECT_FALSE(Platform::RenameFile(path.c_str(), (path + kind).c_str())) << kind;
        EXPECT_FALSE(Platform::RemoveFile(path.c_str())) << kind;
    }
}
#endif

TEST_F(FileMappingTest, AFailedCreationLeavesNoFile) {
    EXPECT_FALSE(Open(0, true));
    // The size is valid here, so the only reason to fail is the refused allocation.
    host.allocator.FailRequest(1);
    EXPECT_FALSE(Open(100, true));
    EXPECT_EQ(CountFiles(), 0u);
}

TEST_F(FileMappingTest, TakesOverTheDraftOfAKilledCreator) {
    SaveFile(path + ".new", "longer than the file will be");
    EXPECT_TRUE(Open(4, true));
    EXPECT_EQ(LoadFile(path), std::string(4, '\0'));
    EXPECT_EQ(CountFiles(), 1u);
}

constexpr int kRacers = 4;
constexpr int kRaces = 8;
constexpr uint32_t kRacedSize = 8 << 20;

// Once all racers are there, creates or opens each file and marks one byte of it.
const ChildRole kRacer("racer", [](const Arguments& arguments) {
    const std::string& folder = arguments[0];
    SaveFile(folder + "/ready/" + arguments[1], "");
    WaitUntil([&] { return std::distance(std::filesystem::directory_iterator(folder + "/ready"), {}) == kRacers; });

    TestHost host;
    FileMappingSystem system(host.owner);
    for (int race = 0; race < kRaces; ++race) {
        const std::string path = folder + "/" + std::to_string(race);
        const Handle<IFileMapping> mapping(system.CreateFileMapping(path.c_str(), kRacedSize, true));
        if (!mapping || mapping->GetSize() != kRacedSize) return 1;
        // Racer 0 marks the last byte and racer 3 the fourth from the end, so none writes over
        // another. If a racer kept a file of its own that another one then replaced, its x would
        // be missing.
        ViewBytes(View(mapping->MapView(kRacedSize - 1 - std::stoi(arguments[1]), 1, true, true)))[0] = 'x';
    }
    return 0;
});

TEST_F(FileMappingTest, RacingCreatorsShareOneFileAndKeepEachOthersBytes) {
    std::list<ChildProcess> racers;
    for (int i = 0; i < kRacers; ++i) racers.emplace_back(kRacer, Arguments{folder.Path(), std::to_string(i)});
    for (ChildProcess& racer : racers) EXPECT_EQ(racer.Wait(), 0);

    for (int race = 0; race < kRaces; ++race) {
        EXPECT_EQ(LoadFile(folder / std::to_string(race)).value().substr(kRacedSize - kRacers),
                  std::string(kRacers, 'x'));
    }
    // The eight files and the ready folder; a draft that was left behind would raise the number.
    EXPECT_EQ(CountFiles(), kRaces + 1u);
}

}  // namespace
}  // namespace FileSystem
