/*
 * Opens ordinary files on disk through the loose readers and writers and checks them against bytes
 * saved beforehand. The fixture's Open saves the content and then opens it, and Loads waits until
 * a loading reader has ended. Other tests change the file under an open reader, read while it
 * still loads, or take away memory or disk space.
 */
#include "filesystem/stream/LooseFile.h"

#include "tests/filesystem/stream/ReaderRules.h"

namespace FileSystem {
namespace {

using namespace Testing;

class LooseFileTest : public testing::Test {
protected:
    Handle<IReadFile> Open(std::string_view content, bool async) {
        SaveFile(path, content);
        return OpenLooseReadFile(allocator, path.c_str(), async);
    }

    // A null handle counts as not loaded.
    static bool Loads(const Handle<IReadFile>& file) {
        return file && WaitUntil([&] { return !file->IsLoading(); }) && file->IsLoaded();
    }

    TrackingAllocator allocator;
    TempFolder folder;
    // Built from the folder, so it must be declared after it.
    const std::string path = folder / "file";
};

TEST_F(LooseFileTest, BothReadersGiveTheBytesAsTheyAre) {
    for (const bool async : {false, true}) {
        EXPECT_FALSE(OpenLooseReadFile(allocator, (folder / "missing").c_str(), async));
        // Text mode on Windows would turn "\r\n" into "\n" and take 0x1A for the end of the file,
        // so these bytes show that the file is read as binary.
        for (const std::string& content : {"\r\n\x1A" + RandomContent(2497), RandomContent(2048), std::string()}) {
            const Handle<IReadFile> file = Open(content, async);
            ASSERT_TRUE(Loads(file));
            if (!content.empty()) ExpectReadsAndSeeks(*file, content);
            EXPECT_TRUE(IsTerminated(*file));
            EXPECT_FALSE(file->IsPackageOnly());
        }
    }
}

TEST_F(LooseFileTest, APositionBeyondTheEndReadsNothingFromTheBuffer) {
    const Handle<IReadFile> file = Open("short", false);
    // A seek beyond the end is allowed. With the buffer loaded, the rest would be 5 - 100, which
    // wraps to a huge number if unsigned.
    ASSERT_TRUE(file->Seek(100, kSeekStart));
    ASSERT_TRUE(file->GetBuffer());
    EXPECT_EQ(ReadSome(*file, 10), "");
}

TEST_F(LooseFileTest, AFileThatShrankGivesNoBufferAndKeepsStreaming) {
    const std::string content = RandomContent(100000);
    const Handle<IReadFile> file = Open(content, false);
    EXPECT_EQ(ReadSome(*file, 10), content.substr(0, 10));
    SaveFile(path, content.substr(0, 50000));
    // The buffer would need the 100000 bytes seen at the opening. Its failure must not move the
    // position, so the next read goes on at byte 10.
    EXPECT_FALSE(file->GetBuffer());
    EXPECT_EQ(ReadSome(*file, 10), content.substr(10, 10));
}

TEST_F(LooseFileTest, TheLoadingReaderServesWhatHasArrivedAndStopsWhenReleased) {
    const std::string content = RandomContent(4 << 20);
    const Handle<IReadFile> file = Open(content, true);
    std::string read;
    // Pieces of 700 bytes are gathered while loading may still run, at least 8 of them to pass
    // 5000. They must join without a gap.
    ASSERT_TRUE(WaitUntil([&] { return (read += ReadSome(*file, 700)).size() > 5000; }));
    EXPECT_TRUE(content.starts_with(read));

    EXPECT_TRUE(file->Seek(-1, kSeekEnd));
    // The last byte may be served only once all has arrived. The read comes first, so loading that
    // ends in between does no harm.
    EXPECT_TRUE(ReadSome(*file, 1).empty() || file->IsLoaded());
}

TEST_F(LooseFileTest, TheLoadingReaderFailsWithoutMemory) {
    // Set before the opening, which must still give a reader that reports the failure.
    allocator.FailRequest(2);
    const Handle<IReadFile> file = Open("content", true);
    EXPECT_FALSE(Loads(file));
    EXPECT_TRUE(file->IsLoadFailed());
    EXPECT_EQ(ReadSome(*file, 1), "");
}

TEST_F(LooseFileTest, AWriterEmptiesOrAppends) {
    SaveFile(path, "old content");
    {
        const Handle<IWriteFile> file = OpenLooseWriteFile(allocator, path.c_str(), false);
        EXPECT_EQ(file->Write(nullptr, 3), 0u);
        EXPECT_EQ(file->Write("a\nc", 3), 3u);
        // From 3 back to 2, so the "b" overwrites the "c".
        EXPECT_TRUE(file->Seek(-1, kSeekCurrent));
        EXPECT_EQ(file->Tell(), 2u);
        EXPECT_EQ(file->Write("b", 1), 1u);
        EXPECT_TRUE(file->Flush());
        EXPECT_EQ(LoadFile(path), "a\nb");
    }
    // The handle is a temporary, so the writer is released at the end of this statement, before
    // the file is read.
    OpenLooseWriteFile(allocator, path.c_str(), true)->Write("c", 1);
    EXPECT_EQ(LoadFile(path), "a\nbc");
    EXPECT_FALSE(OpenLooseWriteFile(allocator, (folder / "missing/file").c_str(), false));
}

#ifndef _WIN32
TEST_F(LooseFileTest, AFlushToAFullDiskFails) {
    const Handle<IWriteFile> file = OpenLooseWriteFile(allocator, "/dev/full", false);
    ASSERT_TRUE(file);
    // The result is ignored, since a buffered write may seem to succeed. /dev/full refuses the
    // bytes once they are really written, and Flush must report that.
    file->Write("x", 1);
    EXPECT_FALSE(file->Flush());
}
#endif

}  // namespace
}  // namespace FileSystem
