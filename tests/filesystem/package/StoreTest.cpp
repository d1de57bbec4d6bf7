/*
 * Hands downloads to the manager and checks what ends up in the update packages, byte for byte and
 * record for record. ExpectStoredAs carries most tests on single entries: it starts over an empty
 * package, adds a download and compares slot 0 with an entry packed directly in the expected form.
 * The later tests look at the package files instead: when they are made, how large they are, and
 * which are left alone. The last two tell a store that is refused for good from one that failed
 * for the moment and may be tried again.
 */
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <utility>

#include "tests/filesystem/package/Storage.h"

namespace FileSystem {
namespace {

using namespace Testing;
using enum Compression;

constexpr uint32_t kMiB = 1 << 20;

// Type 1 appends "!". The others fail, each in its own way.
class Converter final : public IFileContentConverter {
public:
    // Counting starts at 1, because a record whose ConvertType() is 0 has no conversion due.
    enum Type : uint32_t { kAppends = 1, kUnknown, kFails, kOverstates };

    // Asks for more room than needed: for 3000 bytes it says 3005, while Convert fills 3001. The
    // entry must therefore take its size from what Convert reports, not from this estimate.
    bool GetConvertedSize(uint32_t type, const void*, uint32_t length, uint32_t* size) override {
        *size = length + 5;
        return type != kUnknown;
    }

    bool Convert(uint32_t type, const void* data, uint32_t length, void* destination, uint32_t* converted) override {
        // copy_n returns the position after the last copied byte, so [0] puts the "!" there: for
        // 3000 bytes, at index 3000. The output is written for the failing types too, and only the
        // reported size or the result tells that it must not be used.
        std::copy_n(static_cast<const char*>(data), length, static_cast<char*>(destination))[0] = '!';
        *converted = type == kOverstates ? *converted + 1 : length + 1;
        // A type that overstates still returns true. It reports one byte more than the value that
        // came in through converted, so the caller has to check the size as well.
        return type != kFails;
    }
};

class StoreTest : public StorageTest {
protected:
    uintmax_t PackageSize(int number) const {
        const std::string path = storage.PackagePath(number);
        // file_size throws for a missing file, so a package that was never made counts as 0.
        return std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
    }

    // Stores the download in an empty package, and compares what lies there with what a publisher would have made.
    void ExpectStoredAs(const PackedFile& download, const PackedFile& expected) {
        // With no entries in the package, the download is sure to be found in slot 0. A failed
        // ASSERT ends only this helper, and the calling test goes on.
        ASSERT_TRUE(StartWith(BuildPackage({}, {.freeSpace = 10000})));
        ASSERT_TRUE(storage.Add(download));
        const PACKAGE_FILE_INDEX entry = EntryAt(0);
        // The data offset is left out, as it depends on the package. It serves to find the stored
        // bytes below.
        const auto fields = [](const PACKAGE_FILE_INDEX& of) {
            return std::tuple(of.storedSize, of.originalSize, of.flags, of.compression, of.contentCrc);
        };
        EXPECT_EQ(fields(entry), fields(expected.record));
        EXPECT_TRUE(PackageBytes().substr(entry.dataOffset, entry.storedSize) == expected.stored);
    }

    const std::string text = CompressibleContent(3000);
    Converter converter;
};

TEST_F(StoreTest, EveryFormIsStoredWithTheWantedMethod) {
    // Each form is a copy, because the inner loop changes its wanted method.
    for (PackOptions form : EveryStoredForm({"out"})) {
        // 16 forms by 3 methods make 48 stores. LZMA occurs as the method a download comes in, but
        // not as a wanted one.
        for (const Compression wanted : {kStored, kLzo, kSnappy}) {
            SCOPED_TRACE(Describe(form) + " to " + std::to_string(static_cast<int>(wanted)));
            form.wanted = wanted;
            ExpectStoredAs(Pack("a", text, form),
                           Pack("a", text, {.method = wanted, .scrambled = form.scrambled, .checkOut = form.checkOut}));
        }
    }
}

TEST_F(StoreTest, PackingThatDoesNotPayIsNotWantedAgain) {
    const std::string noise = RandomContent(500);
    for (const bool scrambled : {false, true}) {
        // Random bytes do not shrink under LZMA. The expected record is packed without a wanted
        // method, so the comparison of the compression field also shows that the wish has been
        // dropped.
        ExpectStoredAs(Pack("a", noise, {.wanted = kLzma, .scrambled = scrambled}),
                       Pack("a", noise, {.scrambled = scrambled}));
    }
}

TEST_F(StoreTest, AConversionReplacesTheBodyAndKeepsTheHeader) {
    storage.parameter.fileContentConverter = &converter;
    for (const PackOptions& form : EveryStoredForm({"out"})) {
        SCOPED_TRACE(Describe(form));
        PackOptions due = form;
        due.convertType = Converter::kAppends;
        // A fresh package for each form, so that the converted entry is again the one in slot 0.
        ASSERT_TRUE(StartWith(BuildPackage({}, {.freeSpace = 10000})));
        ASSERT_TRUE(storage.Add(Pack("a", text, due)));
        EXPECT_TRUE(storage.Read("a", true) == text + "!");
        // The conversion must be marked as done, or it would be due again for content that already
        // has its "!".
        EXPECT_EQ(EntryAt(0).ConvertType(), 0u);
        EXPECT_EQ(EntryAt(0).Method(), form.method);
        // Equality is expected exactly when the form has a check-out header. Without one there is
        // no such file, and an empty optional equals no string.
        EXPECT_EQ(LoadFile(folder / "out") == text + "!", form.checkOut.has_value());
        // Otherwise the next form, which may have no header, would find this file. Removing a file
        // that is not there is no error.
        std::filesystem::remove(folder / "out");
    }
}

TEST_F(StoreTest, AFailedConversionIsSkippedAndStaysDue) {
    const PackedFile due = Pack("a", text, {.method = kLzo, .convertType = Converter::kAppends});
    // No converter is set yet, so the download is stored unchanged with its conversion still due.
    ExpectStoredAs(due, due);

    // Takes effect with the next start, which ExpectStoredAs makes for each case.
    storage.parameter.fileContentConverter = &converter;
    for (const uint32_t type : {Converter::kUnknown, Converter::kFails, Converter::kOverstates}) {
        const PackedFile unconverted = Pack("a", text, {.method = kLzo, .scrambled = true, .convertType = type});
        ExpectStoredAs(unconverted, unconverted);
        // Only the conversion is skipped. The change from Snappy to LZO still takes place, and the
        // result equals the entry packed with LZO at once.
        ExpectStoredAs(Pack("a", text, {.method = kSnappy, .wanted = kLzo, .scrambled = true, .convertType = type}),
                       unconverted);
    }
}

TEST_F(StoreTest, WhatCannotBeProcessedIsStoredAsItCame) {
    // The content starts with 0xFF, which is 255 as a length, but has only 23 bytes. With the
    // check-out flag set, no header can be split off, so the wanted LZO is not applied either.
    PackedFile longHeader = Pack("a", "\xFF is no header's length", {.wanted = kLzo});
    longHeader.record.flags |= kEntryCheckOut;
    PackedFile notLzma = Pack("a", text);
    // The record names LZMA while the bytes are plain text, so they cannot be unpacked to be
    // packed anew.
    notLzma.record.SetMethods(kLzma, kLzo);
    for (const PackedFile& download : {longHeader, notLzma}) {
        // The download is its own expectation: neither the record nor the bytes may change. The
        // store succeeds, and the trouble shows only when the entry is opened.
        ExpectStoredAs(download, download);
        EXPECT_FALSE(storage.Open("a"));
    }
}

TEST_F(StoreTest, ARecordWithoutItsBytesIsRefused) {
    ASSERT_TRUE(StartWith(BuildPackage({}, {.freeSpace = 10})));
    const PACKAGE_FILE_INDEX record = Pack("a", "12345").record;
    // The record stands for 5 bytes, and these have 0, 4 and 12.
    for (const std::string_view bytes : {"", "1234", "123456789012"}) {
        EXPECT_EQ(storage.manager.AddPackagedFile(record, AsBytes(bytes)), PackageFile::WriteResult::kRefused);
    }
    EXPECT_EQ(storage.Version("a"), 0);
}

TEST_F(StoreTest, PackagesAreMadeAsNeededAndNeverInVain) {
    Storage deep(folder / "not/there/yet");
    deep.parameter.firstPackageSize = 11 * kMiB;
    ASSERT_TRUE(deep.Start());
    // Counts up from data_1.pak and stops at the first gap, so the list holds the sizes in the
    // order of the packages.
    const auto sizes = [&] {
        std::vector<uintmax_t> found;
        for (int n = 1; std::filesystem::exists(deep.PackagePath(n)); ++n) {
            found.push_back(std::filesystem::file_size(deep.PackagePath(n)));
        }
        return found;
    };
    const auto addFilling = [&](const char* name, uint32_t packageSize) {
        // The content is as long as an empty package leaves room for, so the entry fills a package
        // of exactly the given size.
        return deep.Add(Pack(name, std::string(packageSize - kEmptyPackageSize, 'x')));
    };

    // One byte too many for the coming package of 11 MiB. The size has to be judged before a file
    // is made, as none may be left behind.
    EXPECT_FALSE(addFilling("too large", 11 * kMiB + 1));
    EXPECT_THAT(sizes(), testing::IsEmpty());
    EXPECT_TRUE(addFilling("first", 11 * kMiB));
    // Only the first package gets the 11 MiB. Further ones have 10 MiB, so an entry that needs one
    // byte more than that is now refused.
    EXPECT_FALSE(addFilling("too large now", 10 * kMiB + 1));
    EXPECT_EQ(sizes(), (std::vector<uintmax_t>{11 * kMiB}));
    // The first package is full to its last byte, so even a single byte needs a second one.
    EXPECT_TRUE(deep.Add(Pack("small", "s")));
    EXPECT_EQ(sizes(), (std::vector<uintmax_t>{11 * kMiB, 10 * kMiB}));
    EXPECT_LT(deep.allocator.PeakBytes(), kMiB) << "stored bytes are copied on the way";
}

TEST_F(StoreTest, ABasePackageIsNeverWrittenAndNothingIsWithUpdatingOff) {
    // The free space matters: the new entries would fit into the base package, so the comparison
    // at the end shows that it was left alone by choice.
    const std::string base = BuildPackage({Pack("a", "old"), Pack("b", "old")}, {.freeSpace = 100});
    storage.AddBasePackage(base);
    storage.parameter.firstPackageSize = 11 * kMiB;
    for (const bool updating : {false, true}) {
        storage.parameter.updateEnabled = updating;
        ASSERT_TRUE(storage.Start());
        EXPECT_EQ(storage.Add(Pack("a", "new", {.version = 2})), updating);
        // A removal is a record without bytes, and it is stored like any other entry.
        EXPECT_EQ(storage.Add(Pack("b", "", {.version = 2, .removed = true})), updating);
        // The package has 10 MiB although firstPackageSize asks for 11: with a base package
        // present, this is not the first package.
        EXPECT_EQ(PackageSize(1), updating ? 10 * kMiB : 0);
    }
    // Started once more, so the answers below come from what was saved.
    ASSERT_TRUE(storage.Start());
    EXPECT_EQ(storage.Read("a"), "new");
    EXPECT_EQ(storage.Read("b"), std::nullopt);
    EXPECT_TRUE(LoadFile(folder / "base0.pak") == base);
}

TEST_F(StoreTest, APackageThatAnotherProcessHasMadeIsTakenUp) {
    ASSERT_TRUE(storage.Start());
    // The manager has started over an empty folder, and all this appears behind its back. A folder
    // under the first package's name cannot be opened as a package and has to be passed over.
    std::filesystem::create_directory(storage.PackagePath(1));
    SaveFile(storage.PackagePath(2), BuildPackage({Pack("a", "theirs", {.version = 2})}));
    SaveFile(storage.PackagePath(3), BuildPackage({Pack("b", "theirs")}));

    // The store reports success although the other process's entry, version 2, is the one that
    // stays.
    EXPECT_TRUE(storage.Add(Pack("a", "mine")));
    EXPECT_EQ(storage.Read("a"), "theirs");
    EXPECT_TRUE(storage.Add(Pack("b", "mine", {.version = 2})));
    // The newer entry went into the package that already held "b", in the same slot, so no fourth
    // package was needed.
    EXPECT_EQ(EntryAt(0, 3).version, 2);
    EXPECT_EQ(PackageSize(4), 0u);
}

// Where no package can ever be made, another download of the file would fare no better.
TEST_F(StoreTest, APlaceThatCannotHoldAPackageRefusesTheStore) {
    SaveFile(folder / "file", "");
    const std::string longName(300, 'n');
    // The name of the first package's draft is taken by a folder, so the draft cannot be created
    // as a file.
    std::filesystem::create_directories(folder / "draft/data_1.pak.new");
    struct Place {
        const char* obstacle;
        std::string folder;
        std::string baseName = "data";
    };
    const Place kPlaces[] = {
        {"a file in the folder's place", folder / "file/folder"},
        {"a folder in the draft's place", folder / "draft"},
        {"a folder name longer than a path takes", folder / longName},
        {"a package name longer than a path takes", folder.Path(), longName},
#ifdef _WIN32
        {"a package name that Windows refuses", folder.Path(), "da|ta"},
#endif
    };
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.obstacle);
        Storage blocked(place.folder);
        // The parameter keeps only the pointer. The string belongs to kPlaces, which outlives the
        // manager.
        blocked.parameter.updatePackageName = place.baseName.c_str();
        // The start succeeds even here: the obstacle is met only when a store needs a package.
        ASSERT_TRUE(blocked.Start());
        const PackedFile file = Pack("a", "a");
        EXPECT_EQ(blocked.manager.AddPackagedFile(file.record, file.Stored()), PackageFile::WriteResult::kRefused);
        EXPECT_EQ(blocked.log.Count("2: Open package file"), 1u);
    }
}

// Takes every descriptor that the process has to spare, as a host that is short of them would have, until released.
class SpareDescriptors {
public:
    ~SpareDescriptors() { Release(); }

    void Take() {
        // Opens the null device until open fails, which is when the process has no descriptor
        // left.
        for (int descriptor; (descriptor = open(kNothing, O_RDONLY)) >= 0;) m_taken.push_back(descriptor);
    }
    void Release() {
        // The list is emptied as it is handed over, so a second call, such as the destructor's,
        // closes nothing twice.
        for (const int descriptor : std::exchange(m_taken, {})) close(descriptor);
    }

private:
#ifdef _WIN32
    static constexpr const char* kNothing = "NUL";
#else
    static constexpr const char* kNothing = "/dev/null";
#endif

    std::vector<int> m_taken;
};

#ifdef _WIN32
// As a virus scanner may do with any new file: it lets others read and write, but not delete or rename.
class Scanner {
public:
    void Open(const std::string& path) {
        // OPEN_ALWAYS creates the file if it is missing, so the draft can be held before the store
        // comes to make it.
        m_file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(m_file, INVALID_HANDLE_VALUE);
    }
    void Close() {
        // The handle is reset as it is closed, so Close may be called again, as the destructor
        // does.
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(m_file, INVALID_HANDLE_VALUE));
    }
    ~Scanner() { Close(); }

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
};
#endif

// Once the cause has gone, the very same store succeeds. So it fails this try only, and the next may be made.
TEST_F(StoreTest, AFailureThatCanPassRefusesNoStore) {
    SpareDescriptors descriptors;
    struct Cause {
        const char* name;
        std::function<void(Storage&)> begin;
        std::function<void()> end;
    };
    std::vector<Cause> causes = {
        {"no descriptors to spare", [&](Storage&) { descriptors.Take(); }, [&] { descriptors.Release(); }},
    };
#ifdef _WIN32
    Scanner scanner;
    causes.push_back(
        {"a draft that a scanner holds",
         [&](Storage& attempt) { scanner.Open(attempt.PackagePath(1) + std::string(FileMappingSystem::kDraftSuffix)); },
         [&] { scanner.Close(); }});
#endif
    const PackedFile file = Pack("a", text);
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.name);
        // Declared before the Storage, so the folder is removed only after the manager has ended.
        const TempFolder place;
        Storage attempt(place.Path());
        // The manager must be ready before the cause begins, so that it hits the store and not the
        // start.
        ASSERT_TRUE(attempt.Start());
        cause.begin(attempt);
        // The result is kept and judged after the cause has ended. Only the store itself runs
        // under it.
        const PackageFile::WriteResult first = attempt.manager.AddPackagedFile(file.record, file.Stored());
        cause.end();
        EXPECT_EQ(first, PackageFile::WriteResult::kFailed) << attempt.log.Text();
        EXPECT_FALSE(attempt.log.Has("err=0.")) << "a failure under the code of none";
        EXPECT_EQ(attempt.manager.AddPackagedFile(file.record, file.Stored()), PackageFile::WriteResult::kStored);
        EXPECT_EQ(attempt.Read("a"), text);
    }
}

}  // namespace
}  // namespace FileSystem
