/*
 * Prepares packages for the fuzz targets and checks what comes out of them. RepairChecksums
 * corrects a mutated package in place so that it gets past the checksum tests, and SampleFiles and
 * RoomyPackage supply well-formed data. Packages runs a manager over a temporary folder; its Read
 * opens a file, waits for it to load and hands it to Exercise, which aborts the run if the reader
 * contradicts itself. The folder must be filled and the parameter set before Start.
 */
#include "tests/fuzz/Packages.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

namespace Fuzz {

using namespace FileSystem;
using namespace Testing;

namespace {

bool IsLeftAlone(uint32_t crc) {
    // 0x123456FF is left alone and 0x1234FF56 is repaired, so about one random checksum in 256
    // stays wrong.
    return (crc & 0xFF) == 0xFF;
}

template <Stored Record>
std::optional<Record> RecordAt(std::string_view package, uint64_t offset) {
    if (!RangeFits(offset, sizeof(Record), package.size())) return std::nullopt;
    return ValueAt<Record>(package, offset);
}

void Repair(std::string& package, uint64_t offset, const auto& record) {
    if (!IsLeftAlone(record.crc)) PutSealed(package, offset, record);
}

}  // namespace

std::vector<PACKAGE_FILE_INDEX> RepairChecksums(std::string& package) {
    if (const auto header = RecordAt<PACKAGE_FILE_HEADER>(package, 0)) Repair(package, 0, *header);

    std::vector<PACKAGE_FILE_INDEX> entries;
    // Every offset is followed once, so a chain that loops back ends. Zero counts as met from the
    // start, which makes a `next` of 0 the end of the chain.
    std::set<uint32_t> met = {0};
    for (uint32_t offset = kFirstBlockOffset; met.insert(offset).second;) {
        const auto block = RecordAt<PACKAGE_FILE_INDEX_ARRAY>(package, offset);
        if (!block) break;
        Repair(package, offset, *block);
        // The count is the input's own, so it is held to the capacity of a block. The walk also
        // stops at the first slot that does not fit in the package.
        for (uint32_t slot = 0; slot < std::min(block->count, kIndexBlockCapacity); ++slot) {
            auto entry = RecordAt<PACKAGE_FILE_INDEX>(package, SlotOffset(offset, slot));
            if (!entry) break;
            // The content's checksum is part of the entry, so it has to be right before the entry
            // itself is sealed. One whose range runs past the package keeps its old value.
            if (!IsLeftAlone(entry->contentCrc) && RangeFits(entry->dataOffset, entry->storedSize, package.size())) {
                entry->contentCrc = Crc32(AsBytes(package).subspan(entry->dataOffset, entry->storedSize));
            }
            Repair(package, SlotOffset(offset, slot), *entry);
            // Entries are given whether or not they were repaired. The copy's own `crc` is still
            // the one that was read, as Repair takes it as const.
            entries.push_back(*entry);
        }
        offset = block->next;
    }
    return entries;
}

std::vector<PackedFile> SampleFiles() {
    // Random ends around a run of one letter, 190 bytes in all, give a compressor something to
    // shrink and something that it can't.
    const std::string content = RandomContent(20) + std::string(150, 'a') + RandomContent(20);
    std::vector<PackedFile> files = {Pack(FileId{1}, ""), Pack(FileId{2}, "", {.removed = true})};
    for (const auto method : {Compression::kStored, Compression::kLzo, Compression::kLzma, Compression::kSnappy}) {
        // The next method in turn, with the last going back to the first, so that the wanted
        // method differs from the one in use.
        const auto other = static_cast<Compression>((static_cast<int>(method) + 1) % 4);
        for (const PackOptions& form : std::initializer_list<PackOptions>{
                 {.method = method},
                 {.method = method, .wanted = other, .scrambled = true},
                 {.method = method, .checkOut = CheckOut{"bin/a.dll"}},
                 {.method = method, .scrambled = true, .checkOut = CheckOut{"b.exe"}, .convertType = 1}}) {
            // The id is the index plus one, which gives 18 files with ids 1 to 18. The seeds pick
            // files by index, so a change of order changes what they cover.
            files.push_back(Pack(FileId{files.size() + 1}, content, form));
        }
    }
    return files;
}

const std::string& RoomyPackage() {
    static const std::string package = BuildPackage({}, {.freeSpace = 48 << 10, .blockCapacity = 20});
    return package;
}

std::optional<std::string> Exercise(IReadFile& file) {
    // Taken once, as more may arrive while the file is being read. The loop and the buffer check
    // below both keep to this amount.
    const uint32_t available = file.GetAvailableSize();
    Require(available <= file.GetSize(), "no more is available than the file holds");

    char piece[16];
    for (const int origin : {kSeekStart, kSeekCurrent, kSeekEnd}) {
        // The outermost offsets would overflow a position that is added up in 32 bits. What these
        // reads give is not checked, only that they stay within `piece`.
        for (const int32_t offset : {INT32_MIN, -3, 0, 5, INT32_MAX}) {
            file.Seek(offset, origin);
            file.Read(piece, sizeof piece);
        }
    }
    // In pieces, as a file may say that it holds more than it can give.
    file.Seek(0, kSeekStart);
    std::string content;
    for (char part[4096]; content.size() < available;) {
        const uint32_t count = file.Read(part, std::min<size_t>(sizeof part, available - content.size()));
        if (count == 0) break;
        content.append(part, count);
    }

    const auto* buffer = static_cast<const char*>(file.GetBuffer());
    if (buffer) Require(content == std::string(buffer, available), "the buffer holds what is read");
    // A reader that is still loading, or has failed, has no full content to give, but what it did
    // give has been checked against its buffer.
    if (!file.IsLoaded()) return std::nullopt;
    Require(content.size() == file.GetSize(), "a loaded file reads to its end");
    return content;
}

Packages::Packages() {
    parameter.packageFolder = m_folder.c_str();
    parameter.updatePackageName = "data";
    parameter.packageExtension = "pak";
    parameter.fileContentConverter = this;
    parameter.updateEnabled = true;
}

Packages::~Packages() {
    // The manager is stopped first, so that it writes nothing more while the folder is looked
    // through.
    manager.Exit();
    for (const auto& entry : std::filesystem::directory_iterator(m_surroundings.Path())) {
        Require(entry.path() == m_folder, "nothing is written outside the package folder");
    }
}

void Packages::Start() {
    // Whatever bytes the packages hold, Init must succeed: a bad package may be refused but must
    // not stop the rest.
    Require(manager.Init(parameter), "no package keeps the manager from starting");
    Await([&] { return manager.GetState() == PackageManager::State::kReady; });
}

std::optional<std::string> Packages::Read(FileId id, bool async) const {
    const Handle<IReadFile> file = manager.OpenReadFile(id, async);
    if (!file) return std::nullopt;
    // The wait is made for both ways of opening, so Exercise meets a file whose loading has ended,
    // with or without success.
    Await([&] { return !file->IsLoading(); });
    return Exercise(*file);
}

// Type 1 is the first half of the content, and the other types are unknown.
bool Packages::GetConvertedSize(uint32_t type, const void* /*data*/, uint32_t length, uint32_t* size) {
    *size = length;
    // Announces the full length, although Convert will report only half of it as used.
    return type == 1;
}

bool Packages::Convert(uint32_t /*type*/, const void* data, uint32_t length, void* destination, uint32_t* room) {
    // Fills all of the announced room, so a destination smaller than that is caught. A length of
    // 190 is then reported as 95.
    std::memcpy(destination, data, length);
    *room = length / 2;
    return true;
}

}  // namespace Fuzz
