// The bytes of a package file, which are also those of a download. docs/formats.md describes them.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#include "filesystem/IFileSystem.h"
#include "filesystem/codec/Checksum.h"
#include "filesystem/codec/Compresser.h"
#include "filesystem/support/Bytes.h"

namespace FileSystem {

// An id in a record that is aligned to four bytes only. It converts by value, so no reference can be misaligned.
class StoredId {
public:
    constexpr StoredId(FileId id = 0) : m_bytes(std::bit_cast<decltype(m_bytes)>(id)) {}
    constexpr operator FileId() const { return std::bit_cast<FileId>(m_bytes); }

private:
    std::array<uint8_t, sizeof(FileId)> m_bytes;
};

// Each of the three records ends in `crc`, the checksum of all its bytes before that.
template <Stored Record>
uint32_t RecordCrc(const Record& record) {
    return Crc32(BytesOf(record).first(sizeof record - sizeof record.crc));
}

template <Stored Record>
Record Sealed(Record record) {
    record.crc = RecordCrc(record);
    return record;
}

inline constexpr uint32_t kPackageMagic = 0x4B415054;  // "TPAK"
inline constexpr uint32_t kIndexBlockCapacity = 1000;

struct PACKAGE_FILE_HEADER {
    bool IsGood(uint32_t fileSize) const {
        return magic == kPackageMagic && usedSize <= fileSize && crc == RecordCrc(*this);
    }

    uint32_t magic = kPackageMagic;
    uint32_t changeCounter = 0;  // tells a writer that another process has written
    uint32_t usedSize = 0;       // new space is taken here
    uint32_t crc = 0;
};
static_assert(sizeof(PACKAGE_FILE_HEADER) == 16);

// The head of an index block. `capacity` entry slots follow it, of which the first `count` are used.
struct PACKAGE_FILE_INDEX_ARRAY {
    bool IsGood() const { return count <= capacity && crc == RecordCrc(*this); }

    uint32_t capacity = kIndexBlockCapacity;
    uint32_t count = 0;
    uint32_t next = 0;  // the next block's offset; 0 in the last
    uint32_t crc = 0;
};
static_assert(sizeof(PACKAGE_FILE_INDEX_ARRAY) == 16);

enum EntryFlag : uint8_t {
    kEntryCheckOut = 1,   // the stored bytes begin with a CHECK_OUT_HEADER, and the file is kept on disk too
    kEntryRemoved = 2,    // the product no longer has the file
    kEntryScrambled = 4,  // all stored bytes, a check-out header included
};

inline constexpr uint8_t kLowNibble = 0x0F;

// An entry: one version of one file.
struct PACKAGE_FILE_INDEX {
    bool IsGood() const { return crc == RecordCrc(*this); }
    bool MatchesContent(Bytes stored) const { return stored.size() == storedSize && Crc32(stored) == contentCrc; }

    bool IsCheckOut() const { return flags & kEntryCheckOut; }
    bool IsRemoved() const { return flags & kEntryRemoved; }
    bool IsScrambled() const { return flags & kEntryScrambled; }
    // The host's conversion that is due when the entry is stored; 0 for none.
    uint32_t ConvertType() const { return flags >> 4; }
    void SetConvertType(uint32_t type) { flags = static_cast<uint8_t>((flags & kLowNibble) | type << 4); }

    // How the stored bytes are compressed, and how they are to be once they are in a package.
    Compression Method() const { return static_cast<Compression>(compression & kLowNibble); }
    Compression WantedMethod() const { return static_cast<Compression>(compression >> 4); }
    void SetMethods(Compression method, Compression wanted) {
        compression = static_cast<uint8_t>(static_cast<int>(method) | static_cast<int>(wanted) << 4);
    }

    StoredId id = 0;
    uint32_t dataOffset = 0;
    uint32_t storedSize = 0;
    uint32_t allocatedSize = 0;  // of the room at `dataOffset`
    uint32_t originalSize = 0;   // of the content: uncompressed, and without a check-out header
    uint16_t version = 0;
    uint8_t flags = 0;
    uint8_t compression = 0;
    uint32_t contentCrc = 0;  // of the stored bytes as they lie
    uint32_t crc = 0;
};
static_assert(sizeof(PACKAGE_FILE_INDEX) == 36);

// Where a block's slot begins, which is also where the slots before it end.
constexpr uint64_t SlotOffset(uint32_t blockOffset, uint32_t slot) {
    return uint64_t{blockOffset} + sizeof(PACKAGE_FILE_INDEX_ARRAY) + uint64_t{slot} * sizeof(PACKAGE_FILE_INDEX);
}

inline constexpr uint32_t kFirstBlockOffset = sizeof(PACKAGE_FILE_HEADER);
inline constexpr uint32_t kIndexBlockSize = SlotOffset(0, kIndexBlockCapacity);
inline constexpr uint32_t kEmptyPackageSize = kFirstBlockOffset + kIndexBlockSize;

// Stored as the path's length in one byte, the path, and the other three fields.
struct CHECK_OUT_HEADER {
    static constexpr uint32_t kFixedSize = 17;
    static constexpr uint32_t kMaxSize = kFixedSize + UINT8_MAX;

    // Nothing unless the bytes begin with a whole header.
    static std::optional<CHECK_OUT_HEADER> Parse(Bytes bytes) {
        ByteReader reader(bytes);
        CHECK_OUT_HEADER header;
        uint8_t pathLength = 0;
        Bytes pathBytes;
        if (!reader.Read(pathLength) || !reader.Take(pathLength, pathBytes) || !reader.Read(header.attributes) ||
            !reader.Read(header.time) || !reader.Read(header.contentCrc)) {
            return std::nullopt;
        }
        header.path = AsText(pathBytes);
        return header;
    }

    uint32_t Size() const { return kFixedSize + static_cast<uint32_t>(path.size()); }

    std::string_view path;  // relative to the package folder; points into the parsed bytes, and is not to be trusted
    uint32_t attributes = 0;
    uint64_t time = 0;        // a FILETIME
    uint32_t contentCrc = 0;  // of the file on disk
};

}  // namespace FileSystem
