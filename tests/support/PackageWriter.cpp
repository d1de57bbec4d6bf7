/*
 * Turns file contents into sealed records with their stored bytes, and lays these out as packages,
 * downloads and version files, all in memory. Pack compresses, prefixes and scrambles one file;
 * LayOut then places the packed files behind chained index blocks. A data offset is known only
 * during layout, so each record is copied and sealed again there, and one packed file can go into
 * several layouts. Version files take a separate path, as plain nested lists with a count before
 * each.
 */
#include "tests/support/PackageWriter.h"

#include <algorithm>

#include "filesystem/codec/Scrambler.h"
#include "tests/support/TestHost.h"

namespace Testing {

using namespace FileSystem;

namespace {

uint32_t SizeOf(const auto& container) {
    return static_cast<uint32_t>(container.size());
}

// The path length takes one byte, so a path may have at most 255. The checksum is of the content
// before compression and scrambling.
std::string BuildCheckOutHeader(const CheckOut& checkOut, std::string_view content) {
    std::string header;
    AppendValue(header, static_cast<uint8_t>(checkOut.path.size()));
    header += checkOut.path;
    AppendValue(header, checkOut.attributes);
    AppendValue(header, checkOut.time);
    AppendValue(header, Crc32(AsBytes(content)));
    return header;
}

std::optional<std::string> Compress(std::string_view content, Compression method) {
    TestHost host;
    const Buffer packed = Compresser(host.owner).Compress(AsBytes(content), method);
    if (!packed) return std::nullopt;
    return std::string(AsText(packed.Span()));
}

// Each index block is followed by the rooms of its entries, as when files are added one by one.
std::string LayOut(const std::vector<PackedFile>& files, uint32_t blockCapacity, bool withSpareRoom) {
    // Room for the package header, which is written last because it needs the final count and
    // size.
    std::string bytes(kFirstBlockOffset, '\0');
    uint32_t done = 0;
    // The body runs once even without files, so an empty package still has an index block. With
    // files, the capacity must be above 0, or no pass would place one.
    do {
        const uint32_t block = SizeOf(bytes);
        // Five files at a capacity of 2 give blocks of 2, 2 and 1.
        const uint32_t count = std::min(blockCapacity, SizeOf(files) - done);
        // Reserves all slots, used or not; the unused ones stay zero.
        bytes.resize(SlotOffset(block, blockCapacity));
        for (uint32_t slot = 0; slot < count; ++slot) {
            const PackedFile& file = files[done++];
            PACKAGE_FILE_INDEX record = file.record;
            record.dataOffset = SizeOf(bytes);
            PutSealed(bytes, SlotOffset(block, slot), record);
            bytes += file.stored;
            if (withSpareRoom) bytes.resize(record.dataOffset + std::max(record.allocatedSize, SizeOf(file.stored)));
        }
        // The next pass starts its block exactly here, as nothing is appended in between. 0 ends
        // the chain.
        const uint32_t next = done < files.size() ? SizeOf(bytes) : 0;
        PutSealed(bytes, block, PACKAGE_FILE_INDEX_ARRAY{.capacity = blockCapacity, .count = count, .next = next});
    } while (done < files.size());
    PutSealed(bytes, 0, PACKAGE_FILE_HEADER{.changeCounter = done, .usedSize = SizeOf(bytes)});
    return bytes;
}

void Append(std::string& bytes, const VERSION_FILE_RECORD& record) {
    AppendValue(bytes, record.id);
    AppendValue(bytes, record.version);
    AppendValue(bytes, record.sizeAndFlag);
}

void Append(std::string& bytes, const PatchVariant& variant) {
    AppendValue(bytes, variant.fromVersion);
    AppendValue(bytes, variant.headerSize);
    AppendValue(bytes, variant.totalSize);
}

// AppendList sees only the overloads declared before it: argument-dependent lookup does not search
// an unnamed namespace.
void Append(std::string& bytes, const LinkGroup& link);
void Append(std::string& bytes, const ResourceGroupListing& group);

void AppendList(std::string& bytes, const auto& items) {
    AppendValue(bytes, SizeOf(items));
    for (const auto& item : items) Append(bytes, item);
}

void Append(std::string& bytes, const LinkGroup& link) {
    Append(bytes, link.target);
    AppendList(bytes, link.aliases);
}

void Append(std::string& bytes, const ResourceGroupListing& group) {
    AppendValue(bytes, group.id);
    AppendValue(bytes, group.version);
    AppendValue(bytes, group.fullVersion);
    AppendValue(bytes, group.fullHeaderSize);
    AppendValue(bytes, group.fullTotalSize);
    AppendList(bytes, group.variants);
    AppendList(bytes, group.members);
}

}  // namespace

PackedFile Pack(std::string_view name, std::string_view content, const PackOptions& options) {
    return Pack(HashFileName(name), content, options);
}

PackedFile Pack(FileId id, std::string_view content, const PackOptions& options) {
    const std::optional<std::string> packed = Compress(content, options.method);
    // Without a compressed result the content is stored as it is, and the record says so.
    const Compression method = packed ? options.method : Compression::kStored;

    std::string stored = options.checkOut ? BuildCheckOutHeader(*options.checkOut, content) : "";
    stored += packed ? *packed : content;
    // Scrambling covers the check-out header too, and comes before the record is made, whose
    // checksum is of the final stored bytes.
    if (options.scrambled) DecodeBufferWithFileKey(id, {reinterpret_cast<uint8_t*>(stored.data()), stored.size()});

    PACKAGE_FILE_INDEX record = {.id = id,
                                 .storedSize = SizeOf(stored),
                                 .allocatedSize = std::max(options.allocatedSize, SizeOf(stored)),
                                 .originalSize = options.declaredSize ? options.declaredSize : SizeOf(content),
                                 .version = options.version,
                                 .contentCrc = Crc32(AsBytes(stored))};
    if (options.checkOut) record.flags |= kEntryCheckOut;
    if (options.removed) record.flags |= kEntryRemoved;
    if (options.scrambled) record.flags |= kEntryScrambled;
    record.SetConvertType(options.convertType);
    record.SetMethods(method, options.wanted.value_or(method));
    // Sealed last, since the flags and methods set above belong to the record.
    return {Sealed(record), std::move(stored)};
}

std::string BuildPackage(const std::vector<PackedFile>& files, const PackageLayout& layout) {
    std::string bytes = LayOut(files, layout.blockCapacity, true);
    // Added after the header was sealed, so the used size leaves it out.
    bytes.append(layout.freeSpace, '\0');
    return bytes;
}

std::string BuildDownload(const std::vector<PackedFile>& files) {
    // A capacity equal to the file count makes a single block without spare slots, as
    // DownloadHeaderSize assumes.
    return LayOut(files, SizeOf(files), false);
}

std::string BuildVersionFile(const VersionFileListing& listing) {
    std::string bytes;
    AppendList(bytes, listing.links);
    AppendList(bytes, listing.groups);
    AppendList(bytes, listing.files);
    return bytes;
}

}  // namespace Testing
