/*
 * Checks the checksum, the scrambler and the compresser by known values and round trips. The
 * CodecTest cases run once each for LZO, LZMA and Snappy on the same 70000 compressible bytes, and
 * the test parameter gives both the codec and the name expected in the log. The compresser works
 * through the owner of a TestHost, so a case can make one chosen allocation fail or count the
 * messages that a failure leaves. Stored and unknown types and the exchange with the xz tool have
 * cases outside the fixture.
 */
#include <gmock/gmock.h>

#include <cstdlib>
#include <vector>

#include "filesystem/codec/Checksum.h"
#include "filesystem/codec/Compresser.h"
#include "filesystem/codec/Scrambler.h"
#include "filesystem/support/FileName.h"
#include "tests/support/Files.h"
#include "tests/support/TestHost.h"

namespace FileSystem {
namespace {

using namespace Testing;
using testing::ElementsAre;

TEST(Checksum, IsTheStandardOneAndChains) {
    EXPECT_EQ(Crc32(AsBytes("123456789")), 0xCBF43926u);
    // The first argument is the state to go on from, so two parts must give the same value as the
    // whole string. With no bytes at all the result is 0, and the earlier value of 7 is not handed
    // on.
    EXPECT_EQ(Crc32(Crc32(AsBytes("1234")), AsBytes("56789")), 0xCBF43926u);
    EXPECT_EQ(Crc32(7, {}), 0u);
}

TEST(Scrambler, KeepsTheKeystreamThatStoredFilesRelyOn) {
    const auto keystream = [](size_t size) {
        std::vector<uint8_t> zeros(size);
        DecodeBufferWithFileKey(HashFileName("version.pcfg"), zeros);
        return zeros;
    };
    EXPECT_THAT(keystream(11), ElementsAre(0x62, 0xb3, 0xe9, 0x8a, 0x7b, 0xc6, 0x39, 0x7a, 0xc2, 0xa3, 0x0e));
    EXPECT_EQ(Crc32(keystream(200000)), 0xD2E8B96Cu);  // long enough to meet the whole table
}

TEST(Scrambler, UndoesItselfAtEveryTailLength) {
    for (size_t size = 1; size <= 9; ++size) {
        const std::string plain = RandomContent(size);
        std::vector<uint8_t> buffer(plain.begin(), plain.end());
        DecodeBufferWithFileKey(42, buffer);
        // Without this check a scrambler that did nothing at all would pass.
        EXPECT_NE(AsText(buffer), plain);
        DecodeBufferWithFileKey(42, buffer);
        EXPECT_EQ(AsText(buffer), plain);
    }
}

struct Method {
    Compression type;
    std::string name;
};

class CodecTest : public testing::TestWithParam<Method> {
protected:
    static constexpr uint32_t kSize = 70000;

    // Declared before the compresser, which is built from its owner; members are initialised in
    // the order of their declaration.
    TestHost host;
    const Compresser compresser{host.owner};
    const Compression type = GetParam().type;
    const std::string content = CompressibleContent(kSize);
};

INSTANTIATE_TEST_SUITE_P(All, CodecTest,
                         testing::Values(Method{Compression::kLzo, "lzo"}, Method{Compression::kLzma, "lzma"},
                                         Method{Compression::kSnappy, "snappy"}),
                         [](const auto& test) { return test.param.name; });

TEST_P(CodecTest, RoundTripsBehindHeadroomAndTerminatesTheContent) {
    // The 5 asks for five bytes of headroom before the packed data, which is why subspan(5) is
    // unpacked. The 3 in the call to Uncompress does the same for the unpacked bytes.
    const Buffer packed = compresser.Compress(AsBytes(content), type, 5);
    ASSERT_TRUE(packed);
    EXPECT_LT(packed.size(), kSize);
    const Buffer unpacked = compresser.Uncompress(packed.Span().subspan(5), type, kSize, 3);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(AsText(unpacked.Span().subspan(3)), content);
    EXPECT_EQ(*unpacked.end(), 0);
}

TEST_P(CodecTest, RefusesToMakeDataLarger) {
    EXPECT_FALSE(compresser.Compress(AsBytes(RandomContent(5000)), type));
    EXPECT_EQ(host.log.Text(), "");
}

TEST_P(CodecTest, RejectsACutStreamAndAWrongSize) {
    const Buffer packed = compresser.Compress(AsBytes(content), type);
    // Four calls must fail: half of the stream, its first four bytes, and an expected size one
    // below and one above the real one. Each leaves one line, hence the 4 in the count.
    EXPECT_FALSE(compresser.Uncompress(packed.Span().first(packed.size() / 2), type, kSize));
    EXPECT_FALSE(compresser.Uncompress(packed.Span().first(4), type, kSize));
    EXPECT_FALSE(compresser.Uncompress(packed, type, kSize - 1));
    EXPECT_FALSE(compresser.Uncompress(packed, type, kSize + 1));
    EXPECT_EQ(host.log.Count("2: Decompress file by " + GetParam().name + " failed."), 4u);
}

TEST_P(CodecTest, SizesThatWouldWrapFailTheCall) {
    const Buffer packed = compresser.Compress(AsBytes(content), type);
    EXPECT_FALSE(compresser.Uncompress(packed, type, UINT32_MAX));
    // Headroom and content add up to exactly UINT32_MAX, so one byte more for the closing zero
    // would wrap a 32-bit sum to 0.
    EXPECT_FALSE(compresser.Uncompress(packed, type, kSize, UINT32_MAX - kSize));
    EXPECT_FALSE(compresser.Compress(AsBytes(content), type, UINT32_MAX - kSize));
}

TEST_P(CodecTest, SurvivesEveryFailedAllocation) {
    // Round n lets request n fail, and an empty result of Compress is passed on to Uncompress all
    // the same. The result must be absent exactly when a request was refused. The loop ends at the
    // first round that unpacks, when n lies beyond the last request.
    for (uint64_t n = 1;; ++n) {
        host.allocator.FailRequest(n);
        const Buffer packed = compresser.Compress(AsBytes(content), type);
        const Buffer unpacked = compresser.Uncompress(packed, type, kSize);
        ASSERT_NE(bool{unpacked}, host.allocator.HasFailed()) << n;
        if (unpacked) break;
    }
}

TEST(Compresser, HandlesStoredAndUnknownTypes) {
    TestHost host;
    const Compresser compresser(host.owner);
    // The failing calls for stored data log nothing; both lines expected at the end come from the
    // unknown types 4 and 15.
    EXPECT_FALSE(compresser.Compress(AsBytes("aaaa"), Compression::kStored));
    EXPECT_EQ(AsText(compresser.Uncompress(AsBytes("abc"), Compression::kStored, 3)), "abc");
    EXPECT_FALSE(compresser.Uncompress(AsBytes("abc"), Compression::kStored, 4));
    EXPECT_FALSE(compresser.Compress(AsBytes("abc"), Compression{4}));
    EXPECT_FALSE(compresser.Uncompress(AsBytes("abc"), Compression{15}, 3));
    EXPECT_THAT(host.log.Lines(), ElementsAre("2: Compress file failed with unknown compress type 4. \"\".",
                                              "2: Decompress file failed with unknown compress type 15."));
}

#ifndef _WIN32
TEST(Compresser, WritesLzmaThatXzReads) {
    TestHost host;
    const TempFolder folder;
    const std::string content = CompressibleContent(300000);
    SaveFile(folder / "content.lzma", AsText(Compresser(host.owner).Compress(AsBytes(content), Compression::kLzma)));
    ASSERT_EQ(std::system(("xz --format=lzma --decompress '" + folder / "content.lzma" + "'").c_str()), 0);
    EXPECT_EQ(LoadFile(folder / "content"), content);
}
#endif

}  // namespace
}  // namespace FileSystem
