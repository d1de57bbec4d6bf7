/*
 * Checks the package file as bytes on disk: formatting, loading a damaged index, storing into
 * rooms and index blocks, and the sharing of one file by several processes. Most cases build a
 * package as a string, often change it, start a storage on it and compare what is read, the log
 * and the bytes. PutSealed changes a record and gives it a right checksum, while a flipped bit
 * leaves the checksum wrong. Further Storage objects on the folder act as other processes. Special
 * mapping systems keep the file in memory, act when a header is read, or count the views.
 */
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "tests/filesystem/package/Storage.h"
#include "tests/support/ChildProcess.h"

namespace FileSystem {
namespace {

using namespace Testing;
using namespace std::string_literals;

using PackageFileTest = StorageTest;

// A host's mapping of one file that is kept in memory. Each view is a heap block of its exact size, so that the
// sanitizer sees a step beyond it, and reaches the file only when it is flushed.
class MemoryMapping final : public IFileMappingSystem, private IFileMapping {
public:
    // The object is its own mapping, so a second storage with the same system shares its bytes,
    // and Release has nothing to do. Only package 1 is served; the answer for other paths is null.
    IFileMapping* CreateFileMapping(const char* path, uint32_t, bool) override {
        return std::string_view(path).ends_with("_1.pak") ? this : nullptr;
    }

    std::string bytes;
    size_t viewCount = 0;
    // The file as a kill would leave it: halfway through each write, and after it.
    std::optional<std::vector<std::string>> moments;

private:
    struct CopiedView final : IFileMappingBuffer {
        // A view that leaves the file throws, because at() checks both ends. The end is formed
        // from the last byte plus one, since at() would also throw for the position right behind
        // the file's end.
        CopiedView(MemoryMapping& mapping, uint32_t at, uint32_t size)
            : file(mapping), offset(at), copy(&mapping.bytes.at(at), &mapping.bytes.at(at + size - 1) + 1) {}

        uint32_t GetSize() override { return static_cast<uint32_t>(copy.size()); }
        void* GetData() override { return copy.data(); }
        void Release() override { delete this; }
        bool Flush() override {
            // The first pass writes half of the bytes and the second all of them. While moments
            // are recorded, each pass leaves a copy of the whole file, so a view of 40 bytes gives
            // one state with 20 new bytes and one with 40.
            for (const size_t count : {copy.size() / 2, copy.size()}) {
                file.bytes.replace(offset, count, copy.data(), count);
                if (file.moments) file.moments->push_back(file.bytes);
            }
            return true;
        }

        MemoryMapping& file;
        const uint32_t offset;
        std::vector<char> copy;
    };

    IFileMappingBuffer* MapView(uint32_t offset, uint32_t size, bool, bool) override {
        ++viewCount;
        return new CopiedView(*this, offset, size);
    }
    uint32_t GetSize() override { return static_cast<uint32_t>(bytes.size()); }
    int GetFileDescriptor() override { return -1; }
    bool IsWritable() override { return true; }
    void Release() override {}
};

class MappedPackageTest : public StorageTest {
protected:
    MappedPackageTest() {
        storage.parameter.fileMappingSystem = &file;
        SaveFile(storage.PackagePath(1), "only its name is looked for");
    }
    // The mapping is a member of this class and is destroyed before the storage in the base class,
    // so the manager has to let go of the package first.
    ~MappedPackageTest() override { storage.manager.Exit(); }

    MemoryMapping file;
};

// The packages' own mappings, through which a test acts at the moment that this process next reads a package's header.
class HeaderWatch final : public IFileMappingSystem {
public:
    explicit HeaderWatch(Owner owner) : m_mappings(owner) {}

    IFileMapping* CreateFileMapping(const char* path, uint32_t size, bool write) override {
        IFileMapping* mapping = m_mappings.CreateFileMapping(path, size, write);
        return mapping ? new Mapping(*this, *mapping) : nullptr;
    }

    std::function<void()> onHeaderRead;  // once

private:
    // Both wrappers own the real object behind them: Release deletes the wrapper, and its
    // destructor releases the real one.
    struct View final : IFileMappingBuffer {
        View(HeaderWatch& watch, IFileMappingBuffer& view) : owner(watch), real(view) {}
        ~View() override { real.Release(); }

        uint32_t GetSize() override { return real.GetSize(); }
        void* GetData() override {
            // A header is known by the size of its view. The function is taken out before it is
            // called, so that it may read headers itself without being started again.
            if (real.GetSize() == sizeof(PACKAGE_FILE_HEADER) && owner.onHeaderRead)
                std::exchange(owner.onHeaderRead, {})();
            return real.GetData();
        }
        bool Flush() override { return real.Flush(); }
        void Release() override { delete this; }

        HeaderWatch& owner;
        IFileMappingBuffer& real;
    };

    struct Mapping final : IFileMapping {
        Mapping(HeaderWatch& watch, IFileMapping& mapping) : owner(watch), real(mapping) {}
        ~Mapping() override { real.Release(); }

        IFileMappingBuffer* MapView(uint32_t offset, uint32_t size, bool read, bool write) override {
            IFileMappingBuffer* view = real.MapView(offset, size, read, write);
            return view ? new View(owner, *view) : nullptr;
        }
        uint32_t GetSize() override { return real.GetSize(); }
        int GetFileDescriptor() override { return real.GetFileDescriptor(); }
        bool IsWritable() override { return real.IsWritable(); }
        void Release() override { delete this; }

        HeaderWatch& owner;
        IFileMapping& real;
    };

    FileMappingSystem m_mappings;
};

// Files "0", "1" and so on, each of which holds its name.
std::vector<PackedFile> NumberedFiles(int count, const PackOptions& options = {}) {
    std::vector<PackedFile> files;
    for (int i = 0; i < count; ++i) files.push_back(Pack(std::to_string(i), std::to_string(i), options));
    return files;
}

// The offset of the next block in the chain, where 0 marks the last block.
uint32_t NextBlock(std::string_view package, uint32_t block) {
    return ValueAt<PACKAGE_FILE_INDEX_ARRAY>(package, block).next;
}

TEST_F(PackageFileTest, FormatsAZeroFilledFileToTheExactBytes) {
    ASSERT_TRUE(StartWith(std::string(40000, '\0')));
    // These 32 bytes are spelled out, checksums included, so a change of layout, byte order or
    // checksum shows here even if reading and writing still agree with each other.
    const std::string start =
        "\x54\x50\x41\x4b\x00\x00\x00\x00\xc0\x8c\x00\x00\x9e\x87\xcb\x8f"
        "\xe8\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x78\xd5\xae\xac"s;
    EXPECT_TRUE(PackageBytes() == start + std::string(40000 - start.size(), '\0'));
    EXPECT_TRUE(storage.log.Has("0: Package file \"" + storage.PackagePath(1) + "\" is dirty."));
}

TEST_F(PackageFileTest, ABadHeaderOrFirstBlockIsFormattedOnlyWhenWritable) {
    const std::string good = BuildPackage(NumberedFiles(2));
    // The first three packages have right checksums but impossible values: a wrong magic, a used
    // size one byte beyond the file's end, and a block with more entries than it has slots. The
    // last two have one bit flipped, in the header and in the first block, so there the checksum
    // is wrong.
    std::vector<std::string> damaged(5, good);
    PutSealed(damaged[0], 0, PACKAGE_FILE_HEADER{.magic = 1, .usedSize = kEmptyPackageSize});
    PutSealed(damaged[1], 0, PACKAGE_FILE_HEADER{.usedSize = static_cast<uint32_t>(good.size()) + 1});
    PutSealed(damaged[2], kFirstBlockOffset, PACKAGE_FILE_INDEX_ARRAY{.capacity = 1, .count = 2});
    damaged[3][4] ^= 1;
    damaged[4][kFirstBlockOffset + 4] ^= 1;

    for (const std::string& package : damaged) {
        // Neither round serves an entry of the damaged package. Without updates the bytes must
        // stay exactly as they are; with them the package is formatted and its used size becomes
        // that of an empty one.
        for (const bool writable : {false, true}) {
            storage.parameter.updateEnabled = writable;
            ASSERT_TRUE(StartWith(package));
            EXPECT_EQ(storage.Version("0"), 0);
            EXPECT_EQ(PackageBytes() != package, writable);
        }
        EXPECT_EQ(Header().usedSize, kEmptyPackageSize);
    }
    EXPECT_EQ(storage.log.Count("1: Load file list of"), damaged.size());
}

TEST_F(PackageFileTest, ABadEntryCostsNoOtherEntry) {
    // The flipped bit lies in slot 1 of 3. The entries on both sides must still be served, so a
    // bad entry does not end the loading of its block.
    std::string package = BuildPackage(NumberedFiles(3));
    package[SlotOffset(kFirstBlockOffset, 1) + 9] ^= 1;
    ASSERT_TRUE(StartWith(package));
    EXPECT_EQ(storage.Read("0"), "0");
    EXPECT_EQ(storage.Version("1"), 0);
    EXPECT_EQ(storage.Read("2"), "2");
    EXPECT_EQ(storage.log.Count("0: Package file index of"), 1u);
}

TEST_F(PackageFileTest, ACutChainKeepsTheEarlierEntriesAndTheirWholeRooms) {
    // Two entries to a block put files 0 and 1, 2 and 3, and 4 and 5 together. The damage is in
    // the third block, so files 0 to 3 must survive.
    std::string package =
        BuildPackage(NumberedFiles(6, {.allocatedSize = 100}), {.freeSpace = 40000, .blockCapacity = 2});
    const uint32_t second = NextBlock(package, kFirstBlockOffset);
    const uint32_t third = NextBlock(package, second);
    package[third] ^= 1;

    // Without updates the chain is only read up to the damage; the package is not changed.
    storage.parameter.updateEnabled = false;
    ASSERT_TRUE(StartWith(package));
    EXPECT_EQ(storage.Read("3"), "3");
    EXPECT_TRUE(PackageBytes() == package);

    storage.parameter.updateEnabled = true;
    ASSERT_TRUE(storage.Start());
    // The repair ends the chain at the second block, moves the used size back to where the third
    // block began, and counts as a change of its own: 7 after the six files.
    EXPECT_EQ(storage.Version("4"), 0);
    EXPECT_EQ(NextBlock(PackageBytes(), second), 0u);
    EXPECT_EQ(Header().changeCounter, 7u);
    EXPECT_EQ(Header().usedSize, third);

    // File 3 has one byte in a room of 100, and the new file goes behind the used size. If the
    // repair had counted only the stored byte, the new file would lie inside that room and these
    // 100 bytes would run over it.
    const std::string filling(100, 'x');
    EXPECT_TRUE(storage.Add(Pack("new", "content")));
    EXPECT_TRUE(storage.Add(Pack("3", filling, {.version = 2})));
    ASSERT_TRUE(storage.Start());
    EXPECT_EQ(storage.Read("new"), "content");
    EXPECT_EQ(storage.Read("3"), filling);
}

// Entries go to the index in batches of blocks, and a batch lets go of its blocks' views once its entries are in.
TEST_F(PackageFileTest, ADamagedBlockAfterManyKeepsEveryEntryBeforeIt) {
    storage.parameter.updateEnabled = false;
    for (const int damaged : {1, 15, 16, 17, 33}) {
        SCOPED_TRACE(damaged);
        std::string package = BuildPackage(NumberedFiles(80), {.blockCapacity = 2});
        // Blocks are counted from 0 here, so the variable is also the number of whole blocks
        // before the damage. With 16, files 0 to 31 must be read and files 32 to 79 must not be
        // found.
        uint32_t block = kFirstBlockOffset;
        for (int before = 0; before < damaged; ++before) block = NextBlock(package, block);
        package[block] ^= 1;
        ASSERT_TRUE(StartWith(package));
        for (int number = 0; number < 80; ++number) {
            const std::string name = std::to_string(number);
            ASSERT_EQ(storage.Read(name), number < 2 * damaged ? std::optional(name) : std::nullopt) << number;
        }
    }
}

TEST_F(PackageFileTest, AChainThatLoopsIsCut) {
    std::string package = BuildPackage(NumberedFiles(4), {.blockCapacity = 2});
    const uint32_t second = NextBlock(package, kFirstBlockOffset);
    // The second block leads back once to the first and once to itself. Its checksum is right, so
    // nothing but the loop is wrong: the block keeps its entries, and only its link is set to 0.
    for (const uint32_t target : {kFirstBlockOffset, second}) {
        PutSealed(package, second, PACKAGE_FILE_INDEX_ARRAY{.capacity = 2, .count = 2, .next = target});
        ASSERT_TRUE(StartWith(package));
        EXPECT_EQ(storage.Read("3"), "3");
        EXPECT_EQ(NextBlock(PackageBytes(), second), 0u);
    }
}

TEST_F(PackageFileTest, AUsedSizeThatIsTooSmallPutsNoAddIntoALiveRoom) {
    std::string package = BuildPackage(NumberedFiles(1), {.freeSpace = 100});
    // The header claims with a right checksum that nothing is used. If the add went by this field
    // alone, it would write over the room of file 0 or over the records before it.
    PutSealed(package, 0, PACKAGE_FILE_HEADER{.usedSize = 0});
    ASSERT_TRUE(StartWith(package));
    EXPECT_TRUE(storage.Add(Pack("new", "content")));
    ASSERT_TRUE(storage.Start());
    EXPECT_EQ(storage.Read("0"), "0");
    EXPECT_EQ(storage.Read("new"), "content");
}

TEST_F(PackageFileTest, RoomsAreKeptWhileTheBytesFitAndLoseTheirSpareAtTheEnd) {
    ASSERT_TRUE(StartWith(BuildPackage({}, {.freeSpace = 50})));
    // The start is counted from the end of an empty package. Each call adds the next version, so
    // the version is also the number of changes that the header must show.
    const auto expectRoom = [&](const PackedFile& file, uint32_t start, uint32_t size) {
        EXPECT_TRUE(storage.Add(file));
        EXPECT_EQ(storage.Read("a"), file.stored);
        EXPECT_EQ(EntryAt(0).dataOffset, kEmptyPackageSize + start);
        EXPECT_EQ(EntryAt(0).allocatedSize, size);
        EXPECT_EQ(Header().usedSize, kEmptyPackageSize + start + size);
        EXPECT_EQ(Header().changeCounter, file.record.version);
    };
    // The first file gets 10 bytes at 0. Ten bytes fit there exactly, so the room stays, although
    // 20 are asked for. Eleven do not fit, and a room of 12 opens at 10 and ends at 22. The last
    // file asks for 29, but 50 - 22 leaves 28, so it gets a room of its bare size rather than
    // being turned away.
    expectRoom(Pack("a", "one", {.allocatedSize = 10}), 0, 10);
    expectRoom(Pack("a", "ten bytes!", {.version = 2, .allocatedSize = 20}), 0, 10);
    expectRoom(Pack("a", "eleven byte", {.version = 3, .allocatedSize = 12}), 10, 12);
    expectRoom(Pack("a", std::string(28, 'x'), {.version = 4, .allocatedSize = 29}), 22, 28);

    const std::string before = PackageBytes();
    // Version 4 again is not newer than version 4. The call succeeds, yet not a byte changes and
    // no second package appears.
    EXPECT_TRUE(storage.Add(Pack("a", "stale", {.version = 4})));
    EXPECT_TRUE(PackageBytes() == before);
    EXPECT_EQ(PackageBytes(2), "");
}

TEST_F(PackageFileTest, ABlockIsAppendedOnlyWhenItAndTheRoomBothFit) {
    // With all slots of the block taken, one more entry needs a whole new block besides its own
    // room. The free space is one block and 4 bytes: a file of 5 bytes does not fit and must not
    // leave even the block behind, while one of 4 fits to the last byte.
    const std::vector<PackedFile> files = NumberedFiles(kIndexBlockCapacity);
    const std::string full = BuildPackage(files, {.freeSpace = kIndexBlockSize + 4});
    const uint32_t end = ValueAt<PACKAGE_FILE_HEADER>(full, 0).usedSize;
    ASSERT_TRUE(StartWith(full));
    EXPECT_TRUE(storage.Add(Pack("five", "12345")));
    EXPECT_TRUE(PackageBytes() == full);

    EXPECT_TRUE(storage.Add(Pack("four", "1234")));
    EXPECT_EQ(NextBlock(PackageBytes(), kFirstBlockOffset), end);
    EXPECT_EQ(PackageBytes().substr(end + kIndexBlockSize), "1234");
    ASSERT_TRUE(storage.Start());
    EXPECT_EQ(storage.Read("four"), "1234");
    EXPECT_EQ(storage.Read("five"), "12345");
}

TEST_F(MappedPackageTest, AReplaceLeavesADamagedSlotAlone) {
    file.bytes = BuildPackage(NumberedFiles(1), {.freeSpace = 100});
    ASSERT_TRUE(storage.Start());
    // The slot that this process knows as that of file 0 now holds a valid entry for another file.
    // The replacement must look at what the slot holds and store its own entry elsewhere; writing
    // by the remembered slot number would destroy the other entry.
    PutSealed(file.bytes, SlotOffset(kFirstBlockOffset, 0), Pack("other", "").record);

    EXPECT_TRUE(storage.Add(Pack("0", "2", {.version = 2})));
    ASSERT_TRUE(storage.Start());
    EXPECT_EQ(storage.Version("other"), 1);
    EXPECT_EQ(storage.Read("0"), "2");
}

TEST_F(PackageFileTest, AWriterCatchesUpWithAnotherWriter) {
    ASSERT_TRUE(StartWith(BuildPackage(NumberedFiles(1), {.freeSpace = 100})));
    Storage other(folder.Path());
    ASSERT_TRUE(other.Start());
    EXPECT_TRUE(other.Add(Pack("theirs", "their content")));
    EXPECT_TRUE(other.Add(Pack("0", "newest", {.version = 3})));

    // This process still has the index from before both of the other's writes. Its add has to take
    // them in first and then finds version 3, so version 2 is dropped and the call still succeeds.
    EXPECT_TRUE(storage.Add(Pack("0", "older", {.version = 2})));
    EXPECT_EQ(storage.Read("0"), "newest");
    EXPECT_EQ(storage.Read("theirs"), "their content");
}

// Another process maps the longer file, and stores beyond the end that this one mapped. A reader that is open meanwhile
// reads on in the old mapping.
TEST_F(PackageFileTest, AFileThatHasGrownIsMappedAgainAndNeverFormattedForIt) {
    const std::string big = RandomContent(20000);
    for (const bool byStoring : {false, true}) {
        SCOPED_TRACE(byStoring ? "by storing" : "by catching up");
        ASSERT_TRUE(StartWith(BuildPackage({Pack("a", "a")}, {.freeSpace = 2000})));
        const Handle<IReadFile> open = storage.Open("a");
        ASSERT_TRUE(open);
        // The length that this process has mapped. The file then becomes 100000 bytes longer, and
        // the other's 20000 bytes do not fit into the 2000 that were free, so the used size passes
        // this mark. Checked against the old length, such a header would look damaged.
        const uintmax_t mappedSize = std::filesystem::file_size(storage.PackagePath(1));
        std::filesystem::resize_file(storage.PackagePath(1), mappedSize + 100000);
        Storage other(folder.Path());
        ASSERT_TRUE(other.Start() && other.Add(Pack("big", big)));
        ASSERT_GT(Header().usedSize, mappedSize);

        if (byStoring) {
            EXPECT_TRUE(storage.Add(Pack("mine", "m")));
        } else {
            storage.manager.CatchUpWithFolder();
        }
        // Two bytes are asked for and one is there. The reader was opened before the file grew, so
        // the old mapping has to live on for as long as the reader does.
        EXPECT_EQ(ReadSome(*open, 2), "a");
        Storage fresh(folder.Path());
        ASSERT_TRUE(fresh.Start());
        for (const Storage* process : {&storage, &fresh}) {
            EXPECT_EQ(process->Read("a"), "a");
            EXPECT_TRUE(process->Read("big") == big);
            EXPECT_EQ(process->Read("mine"), byStoring ? std::optional<std::string>("m") : std::nullopt);
        }
        // The package must be neither passed over in favour of a second one nor taken for dirty;
        // the fresh process confirms that its content was kept.
        EXPECT_FALSE(std::filesystem::exists(storage.PackagePath(2)));
        EXPECT_FALSE(storage.log.Has("is dirty") || storage.log.Has("header")) << storage.log.Text();
    }
}

// As another process that has made the package longer and taken all of the new space.
bool GrowPackage(const std::string& path, uintmax_t size) {
    std::error_code error;
    std::filesystem::resize_file(path, size, error);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    std::string header(sizeof(PACKAGE_FILE_HEADER), '\0');
    if (error || !file.read(header.data(), static_cast<std::streamsize>(header.size()))) return false;
    // The header is changed and sealed anew, so the package stays valid. The whole new length
    // counts as used, which leaves no room in it, and the counter shows one more change.
    PACKAGE_FILE_HEADER value = ValueAt<PACKAGE_FILE_HEADER>(header, 0);
    value.usedSize = static_cast<uint32_t>(size);
    ++value.changeCounter;
    PutSealed(header, 0, value);
    return static_cast<bool>(file.seekp(0).write(header.data(), static_cast<std::streamsize>(header.size())).flush());
}

// Beyond 2 GiB no view of it can be had, so this process cannot write to it any more, and passes over it as over a
// package of no use. It still reads what it had mapped.
TEST_F(PackageFileTest, APackageGrownBeyondReachIsPassedOverAndReportedOnce) {
    ASSERT_TRUE(StartWith(BuildPackage({Pack("a", "a")}, {.freeSpace = 2000})));
    ASSERT_TRUE(GrowPackage(storage.PackagePath(1), uintmax_t{3} << 30));  // sparse

    // Package 1 is met by each of the three adds. All of them must succeed by means of package 2,
    // and the reason why package 1 is out of reach may be logged only once.
    std::vector<PackageFile::WriteResult> results;
    for (const char* name : {"b", "c", "d"}) {
        const PackedFile file = Pack(name, name);
        results.push_back(storage.manager.AddPackagedFile(file.record, file.Stored()));
    }
    EXPECT_THAT(results, testing::Each(PackageFile::WriteResult::kStored));
    EXPECT_EQ(storage.Read("a"), "a");
    EXPECT_EQ(storage.Read("d"), "d");
    EXPECT_TRUE(std::filesystem::exists(storage.PackagePath(2)));
    // The error code is asked from the platform for the same length of 3 GiB, so the expected text
    // holds on each system.
    const std::string cause =
        "failed when get file size, err=" + std::to_string(Platform::LengthError(uintmax_t{3} << 30)) + '.';
    EXPECT_EQ(storage.log.Count("get file size"), 1u) << storage.log.Text();
    EXPECT_EQ(storage.log.Count(cause), 1u) << storage.log.Text();
}

// As many descriptors as the C runtime of Windows has for a process, which is the limit there anyway.
class WindowsDescriptorLimit {
public:
#ifdef _WIN32
    WindowsDescriptorLimit() {}
#else
    // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft one
    // again without special rights.
    WindowsDescriptorLimit() {
        getrlimit(RLIMIT_NOFILE, &m_before);
        const rlimit limit = {2048, m_before.rlim_max};
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~WindowsDescriptorLimit() {
        setrlimit(RLIMIT_NOFILE, &m_before);
    }

private:
    rlimit m_before;
#endif
};

// Views of the package may lie in each mapping that it has had, but the file needs only the one descriptor.
TEST_F(PackageFileTest, EveryGrowthThatIsFollowedCostsNoDescriptor) {
    const WindowsDescriptorLimit limit;
    ASSERT_TRUE(StartWith(BuildPackage({Pack("a", "a")}, {.freeSpace = 2000})));
    const Handle<IReadFile> open = storage.Open("a");
    uintmax_t size = std::filesystem::file_size(storage.PackagePath(1));
    // The 2100 growths are more than the 2048 descriptors allowed, so keeping one for each growth
    // would fail before the loop ends. At 4096 bytes a step the file grows by little more than 8
    // MiB.
    for (int growth = 0; growth < 2100; ++growth) {
        ASSERT_TRUE(GrowPackage(storage.PackagePath(1), size += 4096)) << "after " << growth << " growths";
        storage.manager.CatchUpWithFolder();
    }
    EXPECT_EQ(ReadSome(*open, 2), "a");
    EXPECT_TRUE(storage.Add(Pack("b", "b")));
    EXPECT_EQ(storage.Read("b"), "b");

    // Opening an unrelated package needs a new descriptor, which shows that the process still has
    // some to spare.
    const TempFolder elsewhere;
    Storage another(elsewhere.Path());
    SaveFile(another.PackagePath(1), BuildPackage({Pack("c", "c")}));
    ASSERT_TRUE(another.Start());
    EXPECT_EQ(another.Read("c"), "c");
}

TEST_F(MappedPackageTest, RoomsThatAnotherProcessHasFormattedAwayAreNotServed) {
    file.bytes = BuildPackage(NumberedFiles(2), {.freeSpace = 100});
    ASSERT_TRUE(storage.Start());
    // The damage to the header makes the other process format the package at its start, while this
    // one still remembers the rooms of files 0 and 1.
    file.bytes[0] ^= 1;
    Storage other(folder.Path());
    other.parameter.fileMappingSystem = &file;
    ASSERT_TRUE(other.Start());

    // The add must notice that the package is no longer the one it loaded, and drop the old index
    // instead of merging into it: file 0 is gone afterwards.
    EXPECT_TRUE(storage.Add(Pack("1", "x", {.version = 2})));
    EXPECT_EQ(storage.Version("0"), 0);
    ASSERT_TRUE(storage.Start());
    EXPECT_EQ(storage.Read("1"), "x");
}

// The product's own mappings, which count the views that they give.
class CountingMappings final : public IFileMappingSystem {
public:
    explicit CountingMappings(Owner owner) : m_mappings(owner) {}

    IFileMapping* CreateFileMapping(const char* path, uint32_t size, bool write) override {
        IFileMapping* mapping = m_mappings.CreateFileMapping(path, size, write);
        return mapping ? new Counted(*mapping, viewCount) : nullptr;
    }

    std::atomic<size_t> viewCount = 0;

private:
    struct Counted final : IFileMapping {
        Counted(IFileMapping& mapping, std::atomic<size_t>& count) : inner(mapping), views(count) {}

        IFileMappingBuffer* MapView(uint32_t offset, uint32_t size, bool read, bool write) override {
            ++views;
            return inner.MapView(offset, size, read, write);
        }
        uint32_t GetSize() override { return inner.GetSize(); }
        int GetFileDescriptor() override { return inner.GetFileDescriptor(); }
        bool IsWritable() override { return inner.IsWritable(); }
        void Release() override {
            inner.Release();
            delete this;
        }

        IFileMapping& inner;
        std::atomic<size_t>& views;
    };

    FileMappingSystem m_mappings;
};

// Each open of a plain small file maps its bytes once. A check of them all would map them once more. The first opens
// may check, until that has cost as much as catching up.
TEST_F(PackageFileTest, OpensAreCheapAgainOnceAnotherProcessHasWritten) {
    CountingMappings mappings(storage.owner);
    storage.parameter.fileMappingSystem = &mappings;
    ASSERT_TRUE(StartWith(BuildPackage(NumberedFiles(2), {.freeSpace = 100})));
    Storage other(folder.Path());
    ASSERT_TRUE(other.Start() && other.Add(Pack("theirs", "their content")));

    for (int i = 0; i < 10; ++i) EXPECT_EQ(storage.Read("0"), "0");
    const size_t views = mappings.viewCount;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(storage.Read("1"), "1");
    EXPECT_EQ(mappings.viewCount - views, 10u);
    EXPECT_EQ(storage.Read("theirs"), "their content");
    // The storage belongs to the fixture and outlives the mappings, which are local to this case,
    // so it has to let go of them before the case ends.
    storage.manager.Exit();
}

// A room that another process has reused is found by loading its package again; the others are not loaded for it.
TEST_F(PackageFileTest, AReusedRoomHasOnlyItsOwnPackageLoadedAgain) {
    CountingMappings mappings(storage.owner);
    storage.parameter.fileMappingSystem = &mappings;
    // Fills ten index blocks, so that loading this package again would show clearly in the number
    // of views.
    storage.AddBasePackage(BuildPackage(NumberedFiles(10 * kIndexBlockCapacity)));
    ASSERT_TRUE(StartWith(BuildPackage({Pack("price", "price=100;owner=alice;")}, {.freeSpace = 100})));
    Storage other(folder.Path());
    // The new 8 bytes go over the front of the old 22. Read at the old position with the old size,
    // the room would give price=7;0;owner=alice;, a mixture that no version ever held.
    ASSERT_TRUE(other.Start() && other.Add(Pack("price", "price=7;", {.version = 2})));

    const size_t views = mappings.viewCount;
    // The first read finds that the room no longer holds its version and gives nothing, but it has
    // the package loaded again, so the next read gets version 2.
    EXPECT_EQ(storage.Read("price"), std::nullopt);
    // A load of the base package alone maps its header and ten index blocks.
    EXPECT_LT(mappings.viewCount - views, 10u);
    EXPECT_EQ(storage.Read("price"), "price=7;");
    storage.manager.Exit();
}

// Each way in is the first to meet the other process's writes, with a position from before them.
TEST_F(PackageFileTest, AStaleIndexOpensNoRoomThatHoldsAnotherVersionByNow) {
    const std::string large = RandomContent(5 << 20);
    const auto pack = [](const char* name, std::string_view content, uint16_t version) {
        return Pack(name, content, {.version = version, .checkOut = CheckOut{name}});
    };
    const auto timeOfTool = [&] {
        uint32_t attributes = 0;
        uint64_t time = 0;
        return storage.manager.GetFileAttributesAndTime(HashFileName("tool"), &attributes, &time);
    };
    // Each entry is one way to reach stored bytes: a plain read, an asynchronous open, the open of
    // a file of 5 MiB, and the query for attributes, which lie in the package with the file.
    const std::vector<std::pair<const char*, std::function<bool()>>> firstOpens = {
        {"price", [&] { return storage.Read("price").has_value(); }},
        {"async", [&] { return storage.Open("async", true) != nullptr; }},
        {"large", [&] { return storage.Open("large") != nullptr; }},
        {"tool", timeOfTool},
    };
    for (const auto& [name, open] : firstOpens) {
        SCOPED_TRACE(name);
        // The package is built anew for each way, since the first one to notice the change would
        // bring the index up to date for the rest. No free space is asked for, so each shorter
        // version 2 goes into the old room of its file.
        ASSERT_TRUE(StartWith(BuildPackage({Pack("price", "price=100;owner=alice;"), Pack("async", "price=100;"),
                                            Pack("large", large), pack("tool", "1111", 1), Pack("kept", large)})));
        Storage other(folder.Path());
        ASSERT_TRUE(other.Start());
        for (const char* changed : {"price", "async", "large"}) {
            ASSERT_TRUE(other.Add(Pack(changed, "price=7;", {.version = 2})));
        }
        ASSERT_TRUE(other.Add(pack("tool", "22", 2)));

        // The refusal is deliberate: with the sizes of version 1 and the bytes of version 2,
        // neither version could be given correctly. The second try works with the new position.
        EXPECT_FALSE(open());
        // Caught up by then, with the other process's versions.
        EXPECT_EQ(storage.Version(name), 2);
        EXPECT_TRUE(open());
        EXPECT_EQ(storage.Read("price"), "price=7;");
        // This file was not touched by the other process and must still be readable after its
        // package has been loaded again.
        EXPECT_TRUE(storage.Read("kept") == large);
    }
}

// Another process has put a new version into the old room. This process catches up by storing a file of its own,
// just after the open has looked the old position up.
TEST_F(PackageFileTest, ACatchUpBetweenTheLookUpAndTheCheckLetsNoStalePositionThrough) {
    HeaderWatch watch(storage.owner);
    storage.parameter.fileMappingSystem = &watch;
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "async" : "not async");
        ASSERT_TRUE(StartWith(BuildPackage({Pack("price", "price=100;owner=alice;")}, {.freeSpace = 100})));
        Storage other(folder.Path());
        ASSERT_TRUE(other.Start());
        ASSERT_TRUE(other.Add(Pack("price", "price=7;", {.version = 2})));

        // The function runs inside the read below it, after the old position has been looked up.
        // Its add brings this very storage up to date, so a check that only asked whether the
        // package had changed since the last catch-up would find nothing and let the old position
        // through.
        watch.onHeaderRead = [&] { EXPECT_TRUE(storage.Add(Pack("mine", "m"))); };
        // Nothing or the whole new content are both right; the old size over the new bytes is not.
        EXPECT_THAT(storage.Read("price", async), testing::AnyOf(std::nullopt, "price=7;"));
        // An empty function proves that it was called; otherwise the round would have tested no
        // more than a plain read.
        EXPECT_FALSE(watch.onHeaderRead);
        EXPECT_EQ(storage.Read("price", async), "price=7;");
    }
    storage.manager.Exit();
}

// With three files the refilled package has had as many changes as the old one, and is just as full.
TEST_F(PackageFileTest, NoPositionSurvivesAFormatHoweverFarThePackageIsRefilled) {
    // Three refills bring the change counter and the used size back to what this process
    // remembers, so these two alone cannot tell the packages apart. The other numbers leave the
    // new package untouched, less full or fuller than the old one.
    for (const int refills : {0, 1, 3, 9}) {
        for (const bool readsFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << refills << " files, " << (readsFirst ? "read" : "written") << " first");
            ASSERT_TRUE(StartWith(BuildPackage(NumberedFiles(3), {.freeSpace = 100})));
            // A damaged first block makes the other process format the package when it starts.
            FlipBit(storage.PackagePath(1), kFirstBlockOffset);
            Storage other(folder.Path());
            ASSERT_TRUE(other.Start());
            for (int i = 0; i < refills; ++i) ASSERT_TRUE(other.Add(Pack("theirs" + std::to_string(i), "t")));

            if (readsFirst) {
                // The first read may still give the old content or nothing at all. What it must
                // not give is t, the byte that another file may have put into the old room.
                EXPECT_EQ(storage.Read("0").value_or("0"), "0");
            }
            EXPECT_TRUE(storage.Add(Pack("2", "x", {.version = 2})));
            // A version of 0 means not found. Once the add has gone through, neither of the old
            // files may be left in the index.
            EXPECT_EQ(storage.Version("0") + storage.Version("1"), 0);
            ASSERT_TRUE(storage.Start());
            EXPECT_EQ(storage.Read("2"), "x");
            for (int i = 0; i < refills; ++i) EXPECT_EQ(storage.Read("theirs" + std::to_string(i)), "t");
        }
    }
}

constexpr int kFilesPerWriter = 300;

// Size and seed follow from the number alone, so the test process can work out what each writer
// stored: file 0 has 100 bytes and file 1199 has 1299.
std::string WriterContent(int number) {
    return RandomContent(100 + number, number + 1);
}

const ChildRole kWriter("package-writer", [](const Arguments& arguments) {
    Storage storage(arguments[0]);
    if (!storage.Start()) return 1;
    SaveFile(arguments[0] + "/started" + arguments[1], "");
    // All writers wait for one signal, so that their adds overlap instead of following one
    // another. The different return codes tell which step failed.
    if (!WaitUntil([&] { return LoadFile(arguments[0] + "/go").has_value(); })) return 2;
    for (int i = 0; i < kFilesPerWriter; ++i) {
        // Each writer has its own range of names: writer 2 stores 600 to 899. No two of them
        // compete for a name, so each file has to be there at the end.
        const int number = std::stoi(arguments[1]) * kFilesPerWriter + i;
        if (!storage.Add(Pack(std::to_string(number), WriterContent(number)))) return 3;
    }
    return 0;
});

TEST_F(PackageFileTest, ProcessesThatAddAtOnceLoseNothing) {
    constexpr int kWriters = 4;
    std::list<ChildProcess> writers;
    for (int i = 0; i < kWriters; ++i) writers.emplace_back(kWriter, Arguments{folder.Path(), std::to_string(i)});
    for (int i = 0; i < kWriters; ++i) {
        ASSERT_TRUE(WaitUntil([&] { return LoadFile(folder / ("started" + std::to_string(i))).has_value(); }));
    }
    SaveFile(folder / "go", "");
    for (ChildProcess& writer : writers) EXPECT_EQ(writer.Wait(), 0);

    ASSERT_TRUE(storage.Start());
    for (int i = 0; i < kWriters * kFilesPerWriter; ++i) {
        ASSERT_TRUE(storage.Read(std::to_string(i)) == WriterContent(i)) << i;
    }
    // Each add counts as one change, 1200 in all. Had two writers started from the same header,
    // one change would be lost and the number would be lower.
    EXPECT_EQ(Header().changeCounter, uint32_t{kWriters * kFilesPerWriter});
    EXPECT_EQ(PackageBytes(2), "");
}

TEST_F(MappedPackageTest, AKillAtAnyWriteLeavesNoWrongBytesAndNoOverlap) {
    // The file grows has 40 bytes in version 1 and 80 in version 2, so it needs a new room; the
    // others keep 40 bytes. The seed holds the version, so the old and new bytes of a file can be
    // told apart.
    const auto content = [](const std::string& name, uint16_t version) {
        return RandomContent(name == "grows" ? 40 * version : 40, name[0] + version);
    };
    const auto pack = [&](const std::string& name, uint16_t version) {
        return Pack(name, content(name, version), {.version = version});
    };
    const std::vector<std::string> names = {"fits", "grows", "in new block", "next"};

    // Both slots of the first block are taken. Of the four adds, one can reuse its room, one must
    // move, one needs a new block and the last finds that block in place.
    file.bytes = BuildPackage({pack("fits", 1), pack("grows", 1)}, {.freeSpace = 80000, .blockCapacity = 2});
    ASSERT_TRUE(storage.Start());
    file.moments.emplace();
    for (const std::string& name : names) ASSERT_TRUE(storage.Add(pack(name, 2)));
    // Takes the recorded states and ends the recording in one step, so the adds made while the
    // states are replayed leave no further copies.
    const std::vector<std::string> moments = *std::exchange(file.moments, std::nullopt);

    for (const std::string& moment : moments) {
        SCOPED_TRACE(&moment - moments.data());
        file.bytes = moment;
        ASSERT_TRUE(storage.Start());
        // In each state a file must be whole in the version that the index names, or absent. Old
        // and new bytes together, or an entry whose bytes were not yet written, would fail here.
        for (const std::string& name : names) {
            const uint16_t version = storage.Version(name);
            EXPECT_TRUE(storage.Read(name) == (version ? std::optional(content(name, version)) : std::nullopt)) << name;
        }
        // The adds are repeated on top of what the kill left. All four files must then be right
        // after another start, which would fail if a half-finished add had left rooms that
        // overlap.
        for (const std::string& name : names) EXPECT_TRUE(storage.Add(pack(name, 2)));
        ASSERT_TRUE(storage.Start());
        for (const std::string& name : names) EXPECT_TRUE(storage.Read(name) == content(name, 2)) << name;
    }
    EXPECT_EQ(PackageBytes(2), "");
}

TEST_F(MappedPackageTest, AnAddDoesNotWalkTheWholeChain) {
    // Three entries to a block put 301 files into 100 full blocks and one with a single entry, so
    // both adds find a free slot in the last block. Walking the chain would map 101 blocks, where
    // the second add may use four views.
    file.bytes = BuildPackage(NumberedFiles(301), {.freeSpace = 100, .blockCapacity = 3});
    ASSERT_TRUE(storage.Start());
    EXPECT_TRUE(storage.Add(Pack("first", "1")));
    file.viewCount = 0;
    EXPECT_TRUE(storage.Add(Pack("second", "2")));
    EXPECT_LE(file.viewCount, 4u);
}

TEST_F(MappedPackageTest, NoFieldWithARightChecksumLeadsOutsideAView) {
    const std::string text = CompressibleContent(300);
    const std::string good =
        BuildPackage({Pack("first", "first"),
                      Pack("odd", text, {.method = Compression::kLzo, .checkOut = CheckOut{"odd"}}), Pack("last", "!")},
                     {.freeSpace = 1000, .blockCapacity = 2});
    const auto size = static_cast<uint32_t>(good.size());
    storage.parameter.checkOutEnabled = true;

    // The first argument only hands over the type of the record. The offset says where it lies,
    // and othersStay whether the remaining files have to survive the change.
    const auto tryEveryField = [&]<class Record>(Record, uint64_t offset, bool othersStay) {
        // The loop goes through the record in steps of four bytes and leaves out the last four,
        // where PutSealed puts the checksum that fits the changed value.
        for (size_t field = 0; field < sizeof(Record) - sizeof(uint32_t); field += sizeof(uint32_t)) {
            // The values lie at zero, around the file's length and at the end of the 32-bit range,
            // where sums wrap: 0xFFFFFFF0 + 16 gives 0 and would pass a careless comparison with
            // the length.
            for (const uint32_t value : {0u, 1u, 16u, 1u << 20, size - 1, size, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF}) {
                SCOPED_TRACE(testing::Message() << "byte " << offset + field << " is " << value);
                file.bytes = good;
                file.bytes.replace(offset + field, sizeof value, AsText(BytesOf(value)));
                PutSealed(file.bytes, offset, ValueAt<Record>(file.bytes, offset));
                // A second package with free space gives the adds a place to go when the changed
                // field makes the first one full or useless.
                SaveFile(storage.PackagePath(2), BuildPackage({}, {.freeSpace = 1000}));
                ASSERT_TRUE(storage.Start());
                // The result is left open, as it depends on the field. What counts is that no view
                // leaves the file and nothing is read beyond a view's heap block.
                for (const bool async : {false, true}) storage.Read("odd", async);
                if (othersStay) {
                    EXPECT_EQ(storage.Read("first"), "first");
                    EXPECT_EQ(storage.Read("last"), "!");
                }
                EXPECT_TRUE(storage.Add(Pack("new", "new")));
                EXPECT_EQ(storage.Read("new"), "new");
                EXPECT_TRUE(storage.Add(Pack("odd", "even", {.version = 2})));
                // Lets go of the package before the next round replaces the bytes beneath it.
                storage.manager.Exit();
            }
        }
    };
    // A changed header or block may cost the whole package or the rest of the chain, so the other
    // files are not asked for there. Slot 1 of the first block is the entry odd, and its damage
    // must not touch the files before and after it.
    tryEveryField(PACKAGE_FILE_HEADER(), 0, false);
    tryEveryField(PACKAGE_FILE_INDEX_ARRAY(), kFirstBlockOffset, false);
    tryEveryField(PACKAGE_FILE_INDEX_ARRAY(), NextBlock(good, kFirstBlockOffset), false);
    tryEveryField(PACKAGE_FILE_INDEX(), SlotOffset(kFirstBlockOffset, 1), true);
}

}  // namespace
}  // namespace FileSystem
