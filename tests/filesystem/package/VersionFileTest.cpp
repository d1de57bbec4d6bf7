/*
 * Writes version files into a package and loads their links through the manager, to check how
 * aliases resolve and which damage makes a load fail. A version file that is absent is a success
 * with no links, while one that is ambiguous, cut short or unreadable is a failure.
 */
#include "filesystem/package/FileLinkManager.h"
#include "tests/filesystem/package/Storage.h"

namespace FileSystem {
namespace {

using namespace Testing;

class VersionFileTest : public StorageTest {
protected:
    bool LoadLinks(const PackedFile& versionFile) {
        return StartWith(BuildPackage({versionFile})) && links.Load(storage.manager);
    }
    bool LoadLinks(std::string_view content) { return LoadLinks(Pack(kVersionFileName, content)); }

    FileLinkManager links{storage.allocator};
};

TEST_F(VersionFileTest, ReadsNumbersInBothOrdersAndNoCountBeyondTheFile) {
    using namespace std::string_literals;
    // 19 bytes: a number read in each byte order, the count 2 twice, and 3 bytes left over.
    ASSERT_TRUE(StartWith(BuildPackage({Pack("a", "\1\2\3\4\1\2\3\4\2\0\0\0\2\0\0\0\0\0\0"s)})));
    const Handle<IReadFile> file = storage.Open("a");
    PackageConfigFileReader reader(*file);
    uint32_t value = 0;
    EXPECT_TRUE(reader.ReadU32(value));
    EXPECT_EQ(value, 0x04030201u);
    // This second reader shares the file and so its position: it goes on at byte 4, and the first
    // one then at byte 8.
    EXPECT_TRUE(PackageConfigFileReader(*file, true).ReadU32(value));
    EXPECT_EQ(value, 0x01020304u);
    // 2 records of 0x80000000 bytes make 0x100000000, which is 0 in 32 bits, so a product that
    // wraps would pass.
    EXPECT_FALSE(reader.ReadCount(value, 0x80000000));
    // 2 records of 1 byte fit into the 3 bytes left, which are then too few for a number.
    EXPECT_TRUE(reader.ReadCount(value, 1));
    EXPECT_FALSE(reader.ReadU32(value));
}

TEST_F(VersionFileTest, AnAliasIsFollowedOneStepAndForgottenByTheNextLoad) {
    // 4 is an alias of 3, and 3 of 1, but 4 resolves to 3 and not on to 1. An id without a link,
    // such as 1, resolves to itself.
    EXPECT_TRUE(LoadLinks(BuildVersionFile({.links = {{{1}, {{2}, {3}}}, {{9}, {}}, {{3}, {{4}}}}})));
    EXPECT_EQ((std::vector{links.Resolve(1), links.Resolve(2), links.Resolve(3), links.Resolve(4)}),
              (std::vector<FileId>{1, 1, 1, 3}));

    EXPECT_TRUE(LoadLinks(Pack("no version file", "")));
    EXPECT_EQ(links.Resolve(2), 2u);
    EXPECT_FALSE(storage.log.Has("2: "));
}

TEST_F(VersionFileTest, LinksThatAreAmbiguousCutShortOrUnreadableFail) {
    // 3 would be an alias of both 1 and 2.
    EXPECT_FALSE(LoadLinks(BuildVersionFile({.links = {{{1}, {{3}}}, {{2}, {{3}}}}})));

    const std::string whole = BuildVersionFile({.links = {{{1}, {{2}}}}});
    // Two numbers and two records, one for the file and one for its alias. One byte less must
    // fail.
    constexpr size_t kSectionSize = 2 * sizeof(uint32_t) + 2 * VERSION_FILE_RECORD::kStoredSize;
    for (const size_t size : {size_t{0}, size_t{10}, size_t{20}, kSectionSize - 1, kSectionSize}) {
        EXPECT_EQ(LoadLinks(whole.substr(0, size)), size == kSectionSize) << size;
    }

    PackedFile unreadable = Pack(kVersionFileName, whole);
    unreadable.record.SetMethods(Compression::kLzma, Compression::kLzma);
    EXPECT_FALSE(LoadLinks(unreadable));
}

}  // namespace
}  // namespace FileSystem
