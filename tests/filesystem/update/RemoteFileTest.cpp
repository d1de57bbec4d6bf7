// Files that are read while they download.
#include <algorithm>
#include <filesystem>
#include <map>

#include "tests/filesystem/update/Fixture.h"

namespace Testing {
namespace {

using namespace FileSystem;
using testing::ElementsAre;
using testing::SizeIs;

// Opens readers on files that are still downloading and checks which bytes they may see at each
// point. A test puts content into the product, publishes it, has the mirror stall or spoil a
// download, opens a reader with OpenRemote and then lets the mirror go on. The stall must be set
// before the request that it is to hold, as the bytes would otherwise run past the state under
// test. WaitForBytes confirms the half-way state, and Loads waits for the end and returns whether
// the reader got its file. The client keeps its own view of the same file, so a reader can fail
// while IsFileReady holds.
class RemoteFileTest : public UpdateTest {
protected:
    // Opens a reader of member0 while the group that holds it downloads, on the one downloader.
    OpenFile OpenWhileItsGroupComes() {
        // Set before the start, so that the group cannot arrive whole before the reader is open.
        mirror.StallAt(product.Download("group"), 10);
        // While the group holds the one downloader, a download of member0 alone has to wait.
        client.parameter.downloaderCount = 1;
        // A null result stands for a failed set-up, as the ASSERT macros work only in functions
        // that return void. Callers therefore test the pointer before they use it.
        if (!client.Start() || !client->AddGroupToUpdateGroup("group", Client::kUpdateGroup) ||
            !WaitForRequest("group")) {
            return nullptr;
        }
        OpenFile file = client.OpenRemote("member0");
        mirror.Resume();
        return file;
    }
};

// Compares for equality, so it needs a stall that holds the count at this value; a running
// download could jump past it between two polls. The count is of downloaded bytes, headers
// included, not of content.
bool WaitForBytes(IReadFile& file, uint32_t count) {
    return WaitUntil([&] { return file.GetDownloadedSize() == count; });
}

// Waits until the file has stopped loading.
bool Loads(IReadFile& file) {
    EXPECT_TRUE(WaitUntil([&] { return !file.IsLoading(); }));
    // A file that has stopped is either loaded or failed, never both or neither, and the download
    // flags have to agree with the load flags.
    EXPECT_NE(file.IsLoaded(), file.IsLoadFailed());
    EXPECT_EQ(file.IsDownloadSucceeded(), file.IsLoaded());
    EXPECT_EQ(file.IsDownloadFailed(), file.IsLoadFailed());
    EXPECT_FALSE(file.IsDownloading());
    return file.IsLoaded();
}

// Type 1 writes the content twice; any other fails.
class DoublingConverter final : public IFileContentConverter {
public:
    // The size is filled in for other types too, so a caller has to go by the result and not by
    // the size.
    bool GetConvertedSize(uint32_t type, const void*, uint32_t length, uint32_t* size) override {
        *size = 2 * length;
        return type == 1;
    }
    bool Convert(uint32_t, const void* data, uint32_t length, void* destination, uint32_t*) override {
        const auto* bytes = static_cast<const char*>(data);
        // The inner copy returns the end of what it wrote, which is where the outer one starts:
        // "ab" becomes "abab". The destination needs the 2 * length bytes that GetConvertedSize
        // reports.
        std::copy_n(bytes, length, std::copy_n(bytes, length, static_cast<char*>(destination)));
        return true;
    }
};

TEST_F(RemoteFileTest, StoredContentIsReadableAsFarAsItHasArrived) {
    const std::string content = RandomContent(10000);
    product.Put("file", content, {.version = 3, .checkOut = CheckOut{"loose"}});
    product.Alias("alias", "file");
    Publish();
    // The content is the last 10000 bytes of the download, so this is the offset of its first
    // byte. A stall at start - 1 holds back the last header byte, and one at start + 100 lets
    // exactly 100 bytes of content through.
    const uint32_t start = product.DownloadSize("file") - 10000;
    mirror.StallAt(product.Download("file"), start - 1);
    ASSERT_TRUE(client.Start());
    const OpenFile file = client.OpenRemote("alias");
    ASSERT_TRUE(file);
    // Version and sizes are known while the content is still to come.
    EXPECT_EQ(file->GetVersion(), 3);
    EXPECT_EQ(file->GetDownloadSize(), product.DownloadSize("file"));

    ASSERT_TRUE(WaitForBytes(*file, start - 1));
    EXPECT_EQ(file->GetSize(), content.size());
    EXPECT_EQ(ReadAvailable(*file), "") << "the check-out header is not content";
    EXPECT_FALSE(file->IsPackageOnly());

    mirror.StallAt(product.Download("file"), start + 100);
    ASSERT_TRUE(WaitForBytes(*file, start + 100));
    EXPECT_TRUE(file->IsLoading() && file->IsDownloading() && !file->IsLoaded());
    // With 100 bytes there, a seek to 101 is refused. The seek to 10 leaves 90 to read, hence
    // substr(10, 90).
    EXPECT_FALSE(file->Seek(101, kSeekStart));
    EXPECT_TRUE(file->Seek(10, kSeekStart));
    EXPECT_EQ(ReadAvailable(*file), content.substr(10, 90));

    mirror.Resume();
    ASSERT_TRUE(Loads(*file));
    ASSERT_TRUE(WaitUntil([&] { return client->IsFileReady("file"); }));
    // The read before ended at position 100, and the reader goes on from there.
    EXPECT_EQ(ReadAvailable(*file), content.substr(100));
    // One request brought it all; neither the stalls nor the alias led to a second.
    EXPECT_THAT(Ranges("file"), SizeIs(1));
}

TEST_F(RemoteFileTest, BlocksOutOfOrderAndLateReadersGiveTheSameBytes) {
    // Header and content together fill exactly four blocks, which gives the four ranges expected
    // at the end.
    product.Put("file", RandomContent(4 * kBlockSize - kSingleHeaderSize));
    Publish();
    mirror.StallAt(product.Download("file"), 10);
    ASSERT_TRUE(client.Start());

    const OpenFile early = client.OpenRemote("file");
    OpenFile released = client.OpenRemote("file");
    // Only the first block is held, at 10 bytes, while the other three arrive whole.
    ASSERT_TRUE(WaitForBytes(*early, 3 * kBlockSize + 10));
    // Three blocks are here, but none of them can be read before the gap at the front is closed.
    EXPECT_EQ(early->GetAvailableSize(), 0u);
    const OpenFile late = client.OpenRemote("file");
    // A late reader joins the running download and sees its count at once, without a wait.
    EXPECT_EQ(late->GetDownloadedSize(), 3 * kBlockSize + 10);
    // Dropping one of several readers must not end the download for the rest.
    released.reset();

    mirror.Resume();
    for (IReadFile* file : {early.get(), late.get()}) {
        ASSERT_TRUE(Loads(*file));
        EXPECT_TRUE(ReadAvailable(*file) == product.Content("file"));
    }
    EXPECT_THAT(Ranges("file"), SizeIs(4));
}

TEST_F(RemoteFileTest, EveryOtherFormIsReadableOnceItIsWhole) {
    const std::string content = CompressibleContent(2 * kBlockSize);
    // Name, form and the content that a reader must get. A converted file reads as its content
    // twice, and one that the converter refuses reads as it was put.
    const std::tuple<std::string, PackOptions, std::string> kCases[] = {
        {"compressed", {.method = Compression::kLzma}, content},
        {"scrambled", {.scrambled = true}, content},
        {"all at once", {.method = Compression::kSnappy, .scrambled = true, .checkOut = CheckOut{"loose"}}, content},
        {"converted", {.convertType = 1}, content + content},
        {"compressed and converted", {.method = Compression::kLzo, .convertType = 1}, content + content},
        {"not convertible", {.convertType = 2}, content},
    };
    for (const auto& [name, form, expected] : kCases) product.Put(name, content, form);
    Publish();
    DoublingConverter converter;
    client.parameter.fileContentConverter = &converter;
    // Each file is then asked for in one request without a range, which shows up below as a single
    // empty string.
    client.parameter.remoteFilesNoRange = true;
    ASSERT_TRUE(client.Start());

    for (const auto& [name, form, expected] : kCases) {
        SCOPED_TRACE(name);
        // One byte short of the whole: all but the last byte has arrived, and still nothing may be
        // readable.
        mirror.StallAt(product.Download(name), product.DownloadSize(name) - 1);
        const OpenFile file = client.OpenRemote(name);
        EXPECT_TRUE(WaitForBytes(*file, product.DownloadSize(name) - 1));
        EXPECT_EQ(file->GetAvailableSize(), 0u);
        // The size after conversion is not known before the converter has run, so a file with a
        // convert type reports 0 until then, even the one of type 2 that turns out not to be
        // convertible.
        EXPECT_EQ(file->GetSize(), form.convertType == 0 ? content.size() : 0);

        mirror.Resume();
        EXPECT_TRUE(Loads(*file));
        EXPECT_EQ(file->GetSize(), expected.size());
        EXPECT_TRUE(ReadAvailable(*file) == expected);
        // The ordinary way through the client must give the same bytes, and the check of the
        // ranges shows that it needed no second download.
        EXPECT_TRUE(client.Fetch(name) && client.Read(name) == expected);
        EXPECT_THAT(Ranges(name), ElementsAre(""));
    }
    // The client belongs to the fixture and outlives this body, while the converter is a local
    // that the client's parameters point to. The client has to let go of it first.
    client.Release();
}

TEST_F(RemoteFileTest, ADamagedFirstTryLeavesNoTraceInTheContent) {
    product.Put("stored", RandomContent(3 * kBlockSize));
    product.Put("scrambled", RandomContent(3 * kBlockSize), {.scrambled = true});
    Publish();
    // Leaves room for a second try after the damaged one.
    client.parameter.downloadRetries = 1;
    ASSERT_TRUE(client.Start());

    for (const std::string& name : product.Files()) {
        // The damage lies at the start of the third block, so two good blocks come before it.
        Damage(name, 2 * kBlockSize, 1);
        const OpenFile file = client.OpenRemote(name);
        // Waits for either outcome, so that a failed download ends the wait at once and is
        // reported by the next check.
        ASSERT_TRUE(WaitUntil([&] { return file->IsLoaded() || client->IsFileUpdateFailed(name.c_str()); }));
        EXPECT_TRUE(Loads(*file)) << name;
        EXPECT_TRUE(ReadAvailable(*file) == product.Content(name)) << name;
    }
}

TEST_F(RemoteFileTest, ABetterTryCannotTakeBackBytesThatWereRead) {
    // An offset in the download; in the content it is byte 200, between the two stalls at 100 and
    // 400.
    constexpr uint32_t kDamaged = kSingleHeaderSize + 200;
    // How the host takes bytes of the first try: once 100 have arrived, and again once 400 have, of which byte 200 is
    // damaged.
    const auto nothing = [](IReadFile&) {};
    // Shared by the two steps of the last case: the early one stores the pointer, the late one
    // reads through it.
    const char* lent = nullptr;
    const std::tuple<std::string, std::function<void(IReadFile&)>, std::function<void(IReadFile&)>, bool> kCases[] = {
        {"read up to it", nothing, [](IReadFile& file) { EXPECT_EQ(file.Read(std::string(200, 0).data(), 200), 200u); },
         true},
        {"read it", nothing, [](IReadFile& file) { EXPECT_EQ(ReadAvailable(file).size(), 400u); }, false},
        {"given the buffer", nothing, [](IReadFile& file) { EXPECT_NE(file.GetBuffer(), nullptr); }, false},
        {"read through a buffer given before it came",
         [&](IReadFile& file) { lent = static_cast<const char*>(file.GetBuffer()); },
         [&](IReadFile& file) { EXPECT_EQ(std::string(lent, file.GetAvailableSize()).size(), 400u); }, false},
    };
    for (const auto& [name, early, late, loads] : kCases) product.Put(name, RandomContent(20000));
    Publish();
    client.parameter.downloadRetries = 1;
    ASSERT_TRUE(client.Start());

    for (const auto& [name, early, late, loads] : kCases) {
        SCOPED_TRACE(name);
        Damage(name, kDamaged, 1);
        mirror.StallAt(product.Download(name), kSingleHeaderSize + 100);
        const OpenFile file = client.OpenRemote(name);
        ASSERT_TRUE(WaitForBytes(*file, kSingleHeaderSize + 100));
        early(*file);
        // Moving the stall lets the download run on from 100 to 400 bytes of content, past the
        // damage, while the first try is still open.
        mirror.StallAt(product.Download(name), kSingleHeaderSize + 400);
        ASSERT_TRUE(WaitForBytes(*file, kSingleHeaderSize + 400));
        late(*file);
        mirror.Resume();

        // The second try succeeds for the client in all four cases; only the reader's own result
        // differs.
        ASSERT_TRUE(WaitUntil([&, ready = name.c_str()] { return client->IsFileReady(ready); }));
        EXPECT_EQ(Loads(*file), loads);
        // A failed reader gives out no buffer.
        EXPECT_EQ(file->GetBuffer() != nullptr, loads);
        if (loads) {
            // The case that loads has read 200 bytes already, so it goes back to the start to
            // compare the whole content.
            EXPECT_TRUE(file->Seek(0, kSeekStart) && ReadAvailable(*file) == product.Content(name));
        }
    }
}

TEST_F(RemoteFileTest, ARetryInAnotherFormCannotTakeBackWhatTheReaderHasSeen) {
    // The first try brings the stored bytes of a compressed file as plain content, and its last byte is damaged; the
    // second is the compressed file, whose content is other bytes, unpacked into a buffer of its own.
    const std::pair<std::string, std::function<void(IReadFile&)>> kCases[] = {
        {"lent", [](IReadFile& file) { EXPECT_NE(file.GetBuffer(), nullptr); }},
        {"read", [](IReadFile& file) { EXPECT_EQ(ReadAvailable(file).size(), 100u); }},
    };
    std::map<std::string, std::string> plain;
    for (const auto& [name, see] : kCases) product.Put(name, CompressibleContent(20000), {.method = Compression::kLzo});
    Publish();
    for (const auto& [name, see] : kCases) {
        plain[product.Download(name)] = BuildDownload({Pack(name, product.Packed(name).stored)});
        // Flipping a bit of the last byte lets the reader see 100 good bytes before the try turns
        // out to be bad.
        plain[product.Download(name)].back() ^= 1;
    }
    mirror.Tamper([plain = std::move(plain)](const Mirror::Request& request, auto& download) mutable {
        // Extracting the entry spoils just the first request for each download; later ones find no
        // entry and get the published file. The lambda is mutable because this changes the map it
        // holds.
        if (const auto first = plain.extract(request.download)) download = first.mapped();
    });
    client.parameter.downloadRetries = 1;
    ASSERT_TRUE(client.Start());

    for (const auto& [name, see] : kCases) {
        SCOPED_TRACE(name);
        mirror.StallAt(product.Download(name), kSingleHeaderSize + 100);
        const OpenFile file = client.OpenRemote(name);
        ASSERT_TRUE(WaitForBytes(*file, kSingleHeaderSize + 100));
        see(*file);
        mirror.Resume();
        ASSERT_TRUE(WaitUntil([&, ready = name.c_str()] { return client->IsFileReady(ready); }));
        EXPECT_FALSE(Loads(*file)) << "a pointer that the reader holds would show freed memory";
    }
}

TEST_F(RemoteFileTest, AFinalFailureIsReportedAndTheDownloadIsNotStartedAgain) {
    PutFiles(product, "file", 2, 1000);
    Publish();
    // No byte reaches the reader, so only the download can tell it.
    std::filesystem::remove(product.DownloadPath("file0"));
    ASSERT_TRUE(client.Start());

    const OpenFile file = client.OpenRemote("file0");
    ASSERT_TRUE(WaitUntil([&] { return client->IsFileUpdateFailed("file0"); }));
    EXPECT_FALSE(Loads(*file));
    // Remote files go first, so any further try would begin before this.
    const size_t tasks = client.log.Count("Task go");
    EXPECT_TRUE(client.Fetch("file1"));
    // The one new task is that of file1. Another try of file0 would have made it tasks + 2.
    EXPECT_EQ(client.log.Count("Task go"), tasks + 1);
}

TEST_F(RemoteFileTest, ADownloadThatEndsInsideAHeaderNeverCountsAsLoaded) {
    const Names names = {"cut", "stored", "compressed", "scrambled"};
    for (const std::string& name : names) product.Put(name, "\xFF and less than 272 bytes");
    PublishEdited([](VersionFileListing& listing) {
        // The listing gives this download a size of 40 bytes, which ends it before its header is
        // complete.
        std::ranges::find(listing.files, HashFileName("cut"), &VERSION_FILE_RECORD::id)->sizeAndFlag = 40;
    });
    for (const std::string& name : {names[1], names[2], names[3]}) {
        PackedFile file = Pack(name, product.Content(name), {.scrambled = name == "scrambled"});
        // The flag promises a check-out header that is not there, and the 25 bytes of content are
        // too few to be taken for one. The download ends while the reader still waits for the
        // header.
        file.record.flags |= kEntryCheckOut;
        if (name == "compressed") file.record.SetMethods(Compression::kLzo, Compression::kLzo);
        // Replaces the download after publishing, so the listing stays as it was.
        SaveFile(product.DownloadPath(name), BuildDownload({file}));
    }
    ASSERT_TRUE(client.Start());

    for (const std::string& name : names) {
        const OpenFile file = client.OpenRemote(name);
        EXPECT_FALSE(Loads(*file)) << name;
        // The few bytes that did arrive must not be passed off as content.
        EXPECT_EQ(ReadAvailable(*file), "") << name;
    }
}

TEST_F(RemoteFileTest, AFaultThatOnlyTheReaderSeesOutlastsTheBytesThatFollow) {
    product.Put("file", RandomContent(20000));
    Publish();
    PackedFile packed = product.Packed("file");
    // The record now claims 20001 bytes of content where 20000 follow.
    packed.record.originalSize += 1;
    SaveFile(product.DownloadPath("file"), BuildDownload({packed}));
    ASSERT_TRUE(client.Start());

    const OpenFile file = client.OpenRemote("file");
    // By now every byte has arrived and the client has accepted the file, so the fault that the
    // reader found earlier has had its chance to be overwritten.
    ASSERT_TRUE(WaitUntil([&] { return client->IsFileReady("file"); }));
    ASSERT_TRUE(file->IsLoadFailed()) << "it would be downloaded for ever";
    EXPECT_EQ(file->GetBuffer(), nullptr);
}

TEST_F(RemoteFileTest, AReaderOfAFileThatArrivesInsideItsGroupIsServedToo) {
    product.Group("group", PutFiles(product, "member", 2, 1000));
    Publish();
    const OpenFile file = OpenWhileItsGroupComes();
    ASSERT_TRUE(file && Loads(*file));
    // The reader gets the member's content alone, not the bytes of the group around it.
    EXPECT_EQ(ReadAvailable(*file), product.Content("member0"));
}

TEST_F(RemoteFileTest, AReaderEndsWhenItsFileArrivesInItsGroupButItsOwnDownloadFails) {
    product.Group("group", PutFiles(product, "member", 2, 1000));
    product.Put("file", "content");
    Publish();
    // member0 can now come only inside its group, as its own download is gone from the mirror.
    std::filesystem::remove(product.DownloadPath("member0"));
    const OpenFile file = OpenWhileItsGroupComes();
    ASSERT_TRUE(file && client.FetchGroup("group"));
    // The reader has to end in failure here, although the group with its file has arrived, and
    // must not go on loading.
    EXPECT_FALSE(Loads(*file));
    const size_t tries = Ranges("member0").size();
    EXPECT_TRUE(client.Fetch("file")) << "the one downloader is free";
    // The count was taken before another file went through the one downloader, so a further try
    // for member0 in the meantime would show.
    EXPECT_EQ(Ranges("member0").size(), tries);
}

}  // namespace
}  // namespace Testing
