/*
 * Packs entries in memory, opens them through the synchronous and the asynchronous reader and
 * compares what comes back with what went in. Each test hands a built package to StartWith, which
 * saves it and starts the manager over it; Storage::Open then waits out any loading. The
 * allocator's counts show when a reader makes a copy, its injected failures show what a reader
 * does without one, and the log shows how often a failure is reported.
 */
#include "tests/filesystem/stream/ReaderRules.h"

namespace FileSystem {
namespace {

using namespace Testing;

// At this size a packed entry is expected to stay packed when it is opened, while the 5001 bytes
// of the first test are in memory at once.
constexpr uint32_t kLargeSize = 1 << 20;

using PackagedFileTest = StorageTest;

TEST_F(PackagedFileTest, EveryFormReadsBackThroughEveryReader) {
    const std::string content = CompressibleContent(5001);
    for (const PackOptions& form : EveryStoredForm({std::string(255, 'p')})) {
        ASSERT_TRUE(StartWith(BuildPackage({Pack("a", content, form), Pack("empty", "", form)})));
        // Only plain stored bytes can be served as they lie in the package. Unscrambling or
        // unpacking needs a buffer of the reader's own.
        const bool isCopied = form.scrambled || form.method != Compression::kStored;
        for (const bool async : {false, true}) {
            SCOPED_TRACE(Describe(form) + (async ? " async" : ""));
            const Handle<IReadFile> file = storage.Open("a", async);
            ASSERT_TRUE(file && file->IsLoaded());
            ExpectReadsAndSeeks(*file, content);
            EXPECT_EQ(file->IsInMemory(), isCopied);
            // A terminator is required of copies only, so for a plain entry this line checks
            // nothing.
            EXPECT_TRUE(!isCopied || IsTerminated(*file));
            // Just one of the four combinations is not package-only: an asynchronous reader of an
            // entry with a check-out header.
            EXPECT_EQ(file->IsPackageOnly(), !(async && form.checkOut));
            EXPECT_EQ(file->GetDownloadedSize(), async ? content.size() : 0);

            const Handle<IReadFile> empty = storage.Open("empty", async);
            ASSERT_TRUE(empty && empty->IsLoaded());
            EXPECT_EQ(empty->GetSize(), 0u);
            EXPECT_TRUE(IsTerminated(*empty));
        }
    }
}

TEST_F(PackagedFileTest, ALargePlainFileHoldsNoViewAndNoCopyUntilAsked) {
    const std::string content = RandomContent(kLargeSize);
    ASSERT_TRUE(StartWith(BuildPackage({Pack("plain", content), Pack("out", content, {.checkOut = CheckOut{"out"}})})));
    for (const char* name : {"plain", "out"}) {
        // Taken anew for each name, since the reader of the round before has been released by
        // then.
        const uint64_t blocksBefore = storage.allocator.LiveBlocks();
        const Handle<IReadFile> file = storage.Open(name);
        ASSERT_TRUE(file);
        // One byte more than the content is asked for, so the reader must also stop at the end by
        // itself.
        EXPECT_TRUE(ReadSome(*file, kLargeSize + 1) == content);
        // The one new block has to be the reader itself: after a full read there is still no copy.
        EXPECT_EQ(storage.allocator.LiveBlocks(), blocksBefore + 1);

        // A buffer that could not be made must leave the reader usable: it still seeks and
        // streams, and a later request for the buffer succeeds.
        storage.allocator.FailRequest(2);
        EXPECT_FALSE(file->GetBuffer());
        // The full read above left the position at the end.
        EXPECT_TRUE(file->Seek(0, kSeekStart));
        ExpectReadsAndSeeks(*file, content);
        EXPECT_TRUE(IsTerminated(*file));
    }
}

// A few stored bytes may declare hundreds of MiB, so whoever opens a large packed file can judge its size before any
// of it is unpacked.
TEST_F(PackagedFileTest, ALargePackedFileIsUnpackedAtItsFirstRead) {
    const std::string content = CompressibleContent(kLargeSize);
    // 67108864 bytes are declared for content of 1048576, so the entry opens with the declared
    // size and fails once it is unpacked.
    constexpr uint32_t kDeclaredSize = 64 << 20;
    ASSERT_TRUE(StartWith(BuildPackage({
        Pack("packed", content, {.method = Compression::kLzma, .scrambled = true}),
        Pack("out", content, {.method = Compression::kSnappy, .checkOut = CheckOut{"out"}}),
        Pack("declared", content, {.method = Compression::kLzo, .declaredSize = kDeclaredSize}),
    })));
    for (const char* name : {"packed", "out"}) {
        const uint64_t before = storage.allocator.LiveBytes();
        const Handle<IReadFile> file = storage.Open(name);
        ASSERT_TRUE(file && file->IsLoaded()) << name;
        EXPECT_FALSE(file->IsInMemory());
        // Unpacking at the opening would add at least 1048576 bytes here.
        EXPECT_LT(storage.allocator.LiveBytes() - before, 4096u);
        ExpectReadsAndSeeks(*file, content);
        EXPECT_TRUE(file->IsInMemory() && IsTerminated(*file));
    }

    // The peak is compared, not the live bytes, so that a large buffer given back before Open
    // returns would show too.
    const uint64_t before = storage.allocator.PeakBytes();
    const Handle<IReadFile> declared = storage.Open("declared");
    EXPECT_LT(storage.allocator.PeakBytes() - before, 4096u);
    ASSERT_TRUE(declared);
    EXPECT_EQ(declared->GetSize(), kDeclaredSize);
    // Damage stays, so it is not unpacked again.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(ReadSome(*declared, 1).empty() && !declared->GetBuffer() && declared->IsLoadFailed());
        EXPECT_EQ(declared->GetAvailableSize(), 0u);
    }
    // Two rounds, each with a read and a request for the buffer, may log the failure only once.
    EXPECT_EQ(storage.log.Count("2: uncompress failed when open read file"), 1u);

    // Memory that is short for a moment.
    const Handle<IReadFile> file = storage.Open("packed");
    storage.allocator.FailRequestsBy(Compresser::kUncompressTag);
    // Unlike damage, this failure must not stick: the same reader gives the whole content once
    // memory is there again.
    EXPECT_TRUE(!file->GetBuffer() && file->IsLoadFailed());
    storage.allocator.FailRequestsBy("");
    EXPECT_TRUE(ReadSome(*file, kLargeSize + 1) == content && !file->IsLoadFailed());
}

TEST_F(PackagedFileTest, AnEntryIsNeverReadBeyondItsStoredSize) {
    // Changes only the size in the record, not the packed bytes. The file is taken by value, so
    // the caller's stays as it was.
    const auto cutTo = [](PackedFile file, uint32_t size) {
        file.record.storedSize = size;
        return file;
    };
    const std::string large(kLargeSize, 'x');
    const PackOptions out = {.checkOut = CheckOut{"out"}};
    ASSERT_TRUE(StartWith(BuildPackage({
        cutTo(Pack("header", "content", out), 19),
        cutTo(Pack("large", large), kLargeSize - 1),
        cutTo(Pack("large header", large, out), 19),
        cutTo(Pack("large body", large, out), kLargeSize + 19),
        cutTo(Pack("packed", CompressibleContent(900), {.method = Compression::kLzo}), 20),
        cutTo(Pack("beyond the file", "content"), 0xFFFFFFFF),
        cutTo(Pack("short", "content"), 4),
    })));

    for (const char* name : {"header", "large", "large header", "large body", "packed", "beyond the file"}) {
        EXPECT_FALSE(storage.Open(name)) << name;
        // The synchronous opening gives null for a bad entry. The asynchronous one gives a reader
        // all the same, and the failure shows on that reader.
        const Handle<IReadFile> file = storage.Open(name, true);
        EXPECT_TRUE(file->IsLoadFailed() && !file->GetBuffer() && ReadSome(*file, 1).empty()) << name;
    }
    EXPECT_EQ(storage.log.Count("2: uncompress failed when open read file"), 1u);
    EXPECT_EQ(storage.log.Count("2: get file mapping buffer failed when open read file"), 1u);
    // Four of the seven bytes of "content" are within the stored size, so the synchronous reader
    // gives "cont", while the asynchronous one fails.
    EXPECT_EQ(storage.Read("short"), "cont");
    EXPECT_EQ(storage.Read("short", true), std::nullopt);
}

TEST_F(PackagedFileTest, AReaderThatIsStillLoadingCanBeReadAndReleased) {
    const std::string content = CompressibleContent(200000);
    ASSERT_TRUE(StartWith(BuildPackage({Pack("a", content, {.method = Compression::kSnappy, .scrambled = true})})));
    const uint64_t blocksBefore = storage.allocator.LiveBlocks();
    // The returned handle is dropped at once, so a reader may be released in the middle of its
    // loading. No block may stay behind.
    for (int i = 0; i < 20; ++i) storage.manager.OpenReadFile(HashFileName("a"), true);
    EXPECT_EQ(storage.allocator.LiveBlocks(), blocksBefore);

    const Handle<IReadFile> file = storage.manager.OpenReadFile(HashFileName("a"), true);
    std::string read;
    // Reads while loading give nothing or everything: the first read that yields bytes ends the
    // wait, and it must have all 200000.
    EXPECT_TRUE(WaitUntil([&] { return !(read = ReadSome(*file, file->GetSize())).empty(); }));
    EXPECT_TRUE(read == content);
}

}  // namespace
}  // namespace FileSystem
