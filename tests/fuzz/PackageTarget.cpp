// A package file on disk: loaded, verified, checked out, read through every reader, added to and loaded again.
#include "tests/fuzz/Packages.h"

namespace Fuzz {

using namespace FileSystem;
using namespace Testing;

namespace {

enum Option : uint8_t { kBasePackage = 1, kVerify = 2, kCheckOut = 4, kAsync = 8, kPadded = 16 };

// Makes room for a content that is large enough to be read piece by piece.
constexpr uint32_t kPadding = 1 << 20;
// Bounds the work of a run, as an input may list many entries and each is read twice and stored
// once.
constexpr size_t kMostEntriesUsed = 8;
constexpr FileId kNewId = 0x4E45572046494C45;

// The contents are not looked at here: Exercise makes its checks inside Read, and an entry that
// can't be opened is passed over.
void ReadEach(const Packages& packages, std::span<const PACKAGE_FILE_INDEX> entries, bool async) {
    for (const PACKAGE_FILE_INDEX& entry : entries) {
        packages.Read(entry.id, async);
        uint32_t attributes = 0;
        uint64_t time = 0;
        packages.manager.GetFileAttributesAndTime(entry.id, &attributes, &time);
    }
}

void Store(Packages& packages, FileId id, size_t size) {
    const uint16_t version = packages.manager.GetFileVersion(id) + 1;
    // The version has 16 bits, so 65535 + 1 wraps to 0, and no later version can be stored.
    if (version == 0) return;
    const std::string content = RandomContent(size);
    const PackedFile file = Pack(id, content, {.version = version});
    // A refusal is accepted, whether for want of room or for another reason. The promise covers
    // only what was reported as stored.
    if (packages.manager.AddPackagedFile(file.record, file.Stored()) != PackageFile::WriteResult::kStored) return;
    // The package may turn out to hold a later version, when a write makes the manager look at it again.
    if (packages.manager.GetFileVersion(id) != version) return;
    Require(packages.Read(id) == content, "what has been stored reads back");
}

}  // namespace

std::vector<std::string> Seeds() {
    const std::vector<PackedFile> files = SampleFiles();
    const PackageLayout layout = {.freeSpace = 100, .blockCapacity = 2};
    std::vector<std::string> seeds;
    for (const PackedFile& file : files) {
        seeds.push_back(WithOptions<uint8_t>(kVerify | kCheckOut, BuildPackage({file}, layout)));
        seeds.push_back(WithOptions<uint8_t>(kBasePackage | kAsync, BuildPackage({file}, layout)));
    }
    seeds.push_back(WithOptions<uint8_t>(kCheckOut, BuildPackage({files.begin(), files.begin() + 5}, layout)));

    // An entry whose room covers the entry itself.
    std::string tangled = BuildPackage({files[0], files[2]}, layout);
    PACKAGE_FILE_INDEX entry = files[2].record;
    // Slot 1 holds this very entry, so its offset serves both as the place of the data and as the
    // place to write the record.
    entry.dataOffset = SlotOffset(kFirstBlockOffset, 1);
    PutSealed(tangled, entry.dataOffset, entry);
    seeds.push_back(WithOptions<uint8_t>(0, tangled));

    for (const PackOptions& form : {PackOptions{}, PackOptions{.checkOut = CheckOut{"large"}}}) {
        std::string large = BuildPackage({Pack(FileId{1}, std::string(kPadding, '\0'), form)}, {.blockCapacity = 1});
        // The zeros at the end are cut off to keep the seed small. kPadded makes Run append the
        // same 1,048,576 bytes again.
        large.resize(large.size() - kPadding);
        seeds.push_back(WithOptions<uint8_t>(kPadded, large));
    }
    return seeds;
}

void Run(std::string_view input) {
    uint8_t options = 0;
    if (!TakeOptions(input, options)) return;
    std::string bytes(input);
    // Has to come before the repair, which corrects the checksum of a content only if its range
    // fits in the package.
    if (options & kPadded) bytes.append(kPadding, '\0');
    std::vector<PACKAGE_FILE_INDEX> entries = RepairChecksums(bytes);
    entries.resize(std::min(entries.size(), kMostEntriesUsed));

    Packages packages;
    const std::string path = packages.Path(options & kBasePackage ? "base.pak" : "data_1.pak");
    SaveFile(path, bytes);
    // The roomy package takes the next name after the input's, which gives Store a place to write
    // even if the input is full or refused.
    SaveFile(packages.Path(options & kBasePackage ? "data_1.pak" : "data_2.pak"), RoomyPackage());
    PACKAGE_PARAMETER base = {.path = path.c_str()};
    if (options & kBasePackage) packages.parameter.packages = &base;
    packages.parameter.verifyEnabled = options & kVerify;
    packages.parameter.checkOutEnabled = options & kCheckOut;

    packages.Start();
    ReadEach(packages, entries, options & kAsync);
    Store(packages, kNewId, 30);
    // An id may occur twice among the entries. Store asks for the current version each time, so
    // the second write is a later version and not a repeat.
    for (const PACKAGE_FILE_INDEX& entry : entries) Store(packages, entry.id, 60);

    // The second start loads from disk what the first has written, so the entries are read back
    // without the state that the manager had built up.
    packages.Start();
    ReadEach(packages, entries, /*async=*/false);
}

}  // namespace Fuzz
