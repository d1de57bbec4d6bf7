// The rows about packages on disk. All files are in the page cache, so that the product's own work shows.
#include <LzmaDec.h>
#include <lzo/lzo1x.h>
#include <snappy.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <random>

#include "bench/Fixtures.h"
#include "bench/Rows.h"
#include "bench/System.h"
#include "filesystem/package/PackageManager.h"

namespace Bench {
namespace {

using namespace FileSystem;
using namespace Testing;

constexpr uint32_t kManyFiles = 100'000;

// The callers number their packages from 1.
std::string PackagePath(const Host& host, size_t number) {
    return host.Folder() / ("data_" + std::to_string(number) + ".pak");
}

// The bytes of a package of files that all have one content, and can be given new names at little cost.
class UniformPackage {
public:
    UniformPackage(uint32_t count, const PackedFile& file)
        : m_bytes(BuildPackage(std::vector(count, file), {.freeSpace = 4 * kMiB})) {}

    // Names the files from FileName(first) on. Gives their entries, which say where they lie.
    std::vector<PACKAGE_FILE_INDEX> Save(const std::string& path, uint32_t first = 0) {
        std::vector<PACKAGE_FILE_INDEX> entries;
        // Follows the chain of index blocks: each gives the offset of the next, and 0 ends the
        // chain.
        for (uint32_t offset = kFirstBlockOffset; offset != 0;) {
            const auto block = ValueAt<PACKAGE_FILE_INDEX_ARRAY>(m_bytes, offset);
            for (uint32_t slot = 0; slot < block.count; ++slot) {
                // The entry in the list gets the new id and is then sealed back into the bytes, so
                // the two agree. Data and offsets stay as they are, which lets one package be
                // built once and saved under many names. Entry i of the result belongs to
                // FileName(first + i).
                auto& entry = entries.emplace_back(ValueAt<PACKAGE_FILE_INDEX>(m_bytes, SlotOffset(offset, slot)));
                entry.id = HashFileName(FileName(first++));
                PutSealed(m_bytes, SlotOffset(offset, slot), entry);
            }
            offset = block.next;
        }
        SaveFile(path, m_bytes);
        return entries;
    }

private:
    std::string m_bytes;
};

void FillWithEntries(const Host& host, uint32_t count) {
    UniformPackage(count, Pack("", RandomContent(64))).Save(PackagePath(host, 1));
}

// Throws when the file cannot be opened, so callers use the result without a check.
Testing::OpenFile Open(const Host& host, const std::string& name) {
    Testing::OpenFile file(host->OpenReadFile(name.c_str(), kOpenPackagesOnly, false, false));
    Require(file != nullptr, "open a packaged file");
    return file;
}

// The storage side of another file system over a host's folder, with updating on, as a second tab would have it.
class OtherStorage : private IStateObserver {
public:
    // Works on a copy of the host's parameters: the folder is the same, but the host's own
    // updating setting is left alone.
    explicit OtherStorage(const Host& host) : m_parameter(host.parameter) {
        m_parameter.updateEnabled = true;
        Require(m_packages.Init(m_parameter) &&
                    WaitUntil([&] { return m_packages.GetState() == PackageManager::State::kReady; }),
                "open the folder");
    }

    void Store(const PackedFile& file) {
        Require(m_packages.AddPackagedFile(file.record, file.Stored()) == PackageFile::WriteResult::kStored,
                "store a file");
    }

private:
    // Nothing to do, as the constructor polls for the state instead.
    void UpdateState() override {}

    // The order of these members matters: the package manager is built from the other two, so it
    // must come after them and be destroyed before them.
    FILE_SYSTEM_PARAMETER m_parameter;
    LogManager m_log;
    PackageManager m_packages{{*m_parameter.memoryAllocator, m_log}, *this};
};

double SecondsPerEntryToStart(Host& host, uint32_t count) {
    const double seconds = SecondsFor([&] { host.Start(); });
    // The file with the highest number stands for the whole index, and the check is outside the
    // clock. The release that follows lets the same host start again in the next run.
    Require(host->IsFileReady(FileName(count - 1).c_str()), "load the index");
    host.Release();
    return seconds / count;
}

// ---- Small files ----

// An installed product of many small files, all current. Updating is on, as it is in a game.
struct SmallFiles {
    struct Place {
        const BareFile* package;
        uint32_t offset;
    };

    SmallFiles() {
        // One package of 10,000 files is built, then saved ten times under new names: numbers 0 to
        // 9,999 go to the first package, 10,000 to 19,999 to the second, and so on.
        UniformPackage pattern(kManyFiles / 10, Pack("", content));
        VersionFileListing listing;
        while (places.size() < kManyFiles) {
            const std::string path = PackagePath(host, packages.size() + 1);
            const auto entries = pattern.Save(path, places.size());
            const BareFile& package = packages.emplace_back(path);
            for (const PACKAGE_FILE_INDEX& entry : entries) {
                places.push_back({&package, entry.dataOffset});
                // Takes id and version from the package's own entry, so that the version file
                // finds nothing outdated.
                listing.files.push_back({entry.id, entry.version, DownloadHeaderSize(1) + entry.storedSize});
            }
        }
        // Version file and answer must be in place before the host starts, since it asks the
        // update server on its way to the ready state.
        product.PublishVersionFile(BuildVersionFile(listing));
        updateServer.SetAnswer(AnswerFor(product, {nginx.Url()}));
        host.Start();
    }

    Product product;
    Nginx nginx{product.Folder()};
    TestUpdateServer updateServer;
    Host host{updateServer.Port()};
    const std::string content = RandomContent(kSmallFileSize);
    // A deque, because `places` points to its elements, and a vector would move them as it grows.
    std::deque<BareFile> packages;
    std::vector<Place> places;  // by the file's number
};

// ---- Compressed files ----

using Unpack = bool (*)(Bytes packed, MutableBytes content);

bool BareLzo(Bytes packed, MutableBytes content) {
    // Goes in as the room in the buffer and comes out as the number of bytes written.
    lzo_uint length = content.size();
    return lzo1x_decompress_safe(packed.data(), packed.size(), content.data(), &length, nullptr) == LZO_E_OK;
}

bool BareLzma(Bytes packed, MutableBytes content) {
    ISzAlloc memory = {[](void*, size_t size) { return std::malloc(size); }, [](void*, void* p) { std::free(p); }};
    // The stream proper begins after the properties and eight more bytes. The decoder gets the
    // properties separately, from the front of the packed data.
    const Bytes stream = packed.subspan(LZMA_PROPS_SIZE + sizeof(uint64_t));
    SizeT length = content.size(), streamLength = stream.size();
    ELzmaStatus status;
    return LzmaDecode(content.data(), &length, stream.data(), &streamLength, packed.data(), LZMA_PROPS_SIZE,
                      LZMA_FINISH_ANY, &status, &memory) == SZ_OK;
}

bool BareSnappy(Bytes packed, MutableBytes content) {
    return snappy::RawUncompress(AsText(packed).data(), packed.size(), reinterpret_cast<char*>(content.data()));
}

Figures OpenCompressedFile(Compression method, Unpack unpack) {
    const std::string name = FileName(0);
    const std::string content = CompressibleContent(4 * kMiB);
    Host host;
    const std::string path = PackagePath(host, 1);
    const PACKAGE_FILE_INDEX entry = UniformPackage(1, Pack(name, content, {.method = method})).Save(path).front();
    const BareFile package(path);
    host.Start();
    // Checked once before the clock runs: that the file really is stored with this method, and
    // that its content comes back right. The timed runs only check that unpacking succeeds.
    Require(entry.Method() == method && host.Read(name) == content, "read a compressed file");

    const auto ours = [&] { Require(Open(host, name)->GetBuffer(), "unpack"); };
    const auto bare = [&] {
        // Allocated in each run, so the reference pays for its memory too, but not for clearing it
        // first.
        const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(content.size());
        package.WithView(entry.dataOffset, entry.storedSize, [&](Bytes packed) {
            Require(unpack(packed, {buffer.get(), content.size()}), "unpack");
        });
    };
    return Compare(
        Repeats(31, 7), [&] { return SecondsFor(ours); }, [&] { return SecondsFor(bare); });
}

// Each run reads files drawn from the first `count`, and has what it needs to know of them at hand before the clock
// starts.
Figures ReadRandomFiles(const SmallFiles& files, uint32_t count) {
    constexpr uint32_t kReadsPerRun = Repeats(1000, 100);
    // Has the default seed, so each start of the bench draws the same numbers. The runs share the
    // generator, and each goes on where the last one stopped.
    std::mt19937 random;
    std::string buffer;

    // `describe` turns a number into what `read` needs, a name for ours and a place in a package
    // for the reference. That work is done before the clock starts.
    const auto run = [&](auto describe, auto read) {
        std::vector<decltype(describe(0))> wanted;
        while (wanted.size() < kReadsPerRun) wanted.push_back(describe(random() % count));
        // Cleared so that bytes from an earlier run cannot pass the check below. As all files have
        // the same content, that check holds whichever file was read last.
        buffer.assign(kSmallFileSize, '\0');
        const double seconds = SecondsFor([&] { std::ranges::for_each(wanted, read); });
        Require(buffer == files.content, "read the right bytes");
        return seconds / kReadsPerRun;
    };
    const auto readOurs = [&](const std::string& name) {
        Require(Open(files.host, name)->Read(buffer.data(), kSmallFileSize) == kSmallFileSize, "read a file");
    };
    const auto placeOf = [&](uint32_t number) { return files.places[number]; };
    const auto readBare = [&](SmallFiles::Place place) {
        place.package->WithView(place.offset, kSmallFileSize,
                                [&](Bytes bytes) { std::memcpy(buffer.data(), bytes.data(), bytes.size()); });
    };
    return Compare(
        31, [&] { return run(FileName, readOurs); }, [&] { return run(placeOf, readBare); });
}

}  // namespace

Figures ReadSmallFiles() {
    return ReadRandomFiles(SmallFiles(), kManyFiles);
}

// The first package holds the first tenth of the files.
Figures ReadSharedSmallFiles() {
    const SmallFiles files;
    // The new file gets the first number after the installed ones, 100,000, so it replaces none of
    // them. The other storage is a temporary and is gone before the reading starts.
    OtherStorage(files.host).Store(Pack(FileName(kManyFiles), files.content));
    return ReadRandomFiles(files, kManyFiles / 10);
}

Figures OpenLzoFile() {
    return OpenCompressedFile(Compression::kLzo, BareLzo);
}

Figures OpenLzmaFile() {
    return OpenCompressedFile(Compression::kLzma, BareLzma);
}

Figures OpenSnappyFile() {
    return OpenCompressedFile(Compression::kSnappy, BareSnappy);
}

// Compares the time for each entry at 100,000 and at 10,000 entries. A start that takes ten times
// as long for ten times the entries gives a ratio of 1.
Figures StartOverManyEntries() {
    constexpr uint32_t kFewFiles = 10'000;
    Host many, few;
    FillWithEntries(many, kManyFiles);
    FillWithEntries(few, kFewFiles);
    return Compare(
        Repeats(21, 5), [&] { return SecondsPerEntryToStart(many, kManyFiles); },
        [&] { return SecondsPerEntryToStart(few, kFewFiles); });
}

// All that a ready file system holds is charged to its index.
Figures IndexMemory() {
    Host host;
    FillWithEntries(host, kManyFiles);
    host.CountMemory();
    host.Start();
    // Leaves the reference at 0, so the goal applies to the bytes for each file: 8,000,000 live
    // bytes would give 80.
    return {static_cast<double>(host.allocator.LiveBytes()) / kManyFiles};
}

// A package is made when a file finds no room, so ours includes storing one small file.
Figures CreatePackage() {
    const PackedFile file = Pack(FileName(0), RandomContent(kSmallFileSize));
    const std::vector<uint8_t> zeros(kMiB);

    const auto ours = [&] {
        // A new host in each run means an empty folder, so the package has to be made every time.
        // The host is never started; only its folder and parameters are used.
        const Host host;
        OtherStorage packages(host);
        const double seconds = SecondsFor([&] { packages.Store(file); });
        // Proves that the package was made at its full size within the measured call.
        Require(std::filesystem::file_size(PackagePath(host, 1)) == kPackageSize, "create a package");
        return seconds;
    };
    const auto bare = [&] {
        const TempFolder folder;
        // Writes the same 200 MiB, as 200 pieces of 1 MiB.
        return SecondsFor([&] { WriteRepeated(folder / "zeros", zeros, kPackageSize / kMiB); });
    };
    return Compare(Repeats(21, 5), ours, bare);
}

}  // namespace Bench
