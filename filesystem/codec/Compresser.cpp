/*
 * Packs and unpacks blocks of memory by one of three methods, each described by a Codec of plain
 * functions. Compress and UncompressInto look the method up with FindCodec and lend it the host's
 * allocator. Compress reserves the codec's worst case behind the headroom and then cuts the buffer
 * to what was written. Uncompress only allocates, and leaves the bytes to UncompressInto, which
 * also copies stored data.
 */
#include "filesystem/codec/Compresser.h"

#include <lzo/lzo1x.h>
#include <snappy.h>

#include <algorithm>
#include <optional>

#include "filesystem/codec/LzmaMemory.h"

namespace FileSystem {
namespace {

constexpr const char* kCompressTag = "FileSystem::Compresser::Compress";

// One method, over memory that its caller provides.
struct Codec {
    const char* name;
    // The room that compressing so many bytes may need.
    uint64_t (*bound)(uint64_t size);
    // Gives the number of bytes written.
    std::optional<size_t> (*compress)(IMemoryAllocator&, Bytes source, MutableBytes room);
    // True when the source fills `content` exactly.
    bool (*uncompress)(IMemoryAllocator&, Bytes source, MutableBytes content);
};

std::optional<size_t> CompressLzo(IMemoryAllocator& allocator, Bytes source, MutableBytes room) {
    constexpr int kLevel = 8;
    const Buffer work(allocator, LZO1X_999_MEM_COMPRESS, kCompressTag);
    lzo_uint length = room.size();
    if (!work || lzo1x_999_compress_level(source.data(), source.size(), room.data(), &length, work.data(), nullptr, 0,
                                          nullptr, kLevel) != LZO_E_OK) {
        return std::nullopt;
    }
    return length;
}

bool UncompressLzo(IMemoryAllocator&, Bytes source, MutableBytes content) {
    lzo_uint length = content.size();
    // The decoder keeps to the room it is given, but a stream that ends early is still LZO_E_OK
    // with a smaller `length`, which the comparison turns into a failure.
    return lzo1x_decompress_safe(source.data(), source.size(), content.data(), &length, nullptr) == LZO_E_OK &&
           length == content.size();
}

std::optional<size_t> CompressLzma(IMemoryAllocator& host, Bytes source, MutableBytes room) {
    LzmaAllocator allocator(host);
    size_t length = room.size();
    if (LzmaMemoryCompress(room.data(), length, source, allocator.Record()) != kLzmaOk) return std::nullopt;
    return length;
}

bool UncompressLzma(IMemoryAllocator& host, Bytes source, MutableBytes content) {
    LzmaAllocator allocator(host);
    size_t length = content.size();
    // A header that names less than the room decodes well: 90 bytes fit into 100, and only the
    // comparison of 90 with 100 rejects them.
    return LzmaMemoryUncompress(content.data(), length, source, allocator.Record()) == kLzmaOk &&
           length == content.size();
}

// Snappy's compressor takes no allocator: it asks the C++ runtime for its working memory (a hash table and a block's
// scratch, about 170 KiB for any input of 64 KiB or more), so that alone does not come from the host's allocator.
std::optional<size_t> CompressSnappy(IMemoryAllocator&, Bytes source, MutableBytes room) {
    size_t length = 0;
    snappy::RawCompress(AsText(source).data(), source.size(), reinterpret_cast<char*>(room.data()), &length);
    return length;
}

bool UncompressSnappy(IMemoryAllocator&, Bytes source, MutableBytes content) {
    const std::string_view packed = AsText(source);
    size_t length = 0;
    // The order matters: RawUncompress is not told the room and writes as many bytes as the
    // stream's own length says, so that length must equal the content's size before it runs.
    return snappy::GetUncompressedLength(packed.data(), packed.size(), &length) && length == content.size() &&
           snappy::RawUncompress(packed.data(), packed.size(), reinterpret_cast<char*>(content.data()));
}

// The compressors of LZO and Snappy do not check their room, so these bounds must cover input that
// does not shrink: for LZO, 1600 bytes need 1600 + 100 + 67 = 1767.
constexpr Codec kLzo = {"lzo", [](uint64_t n) { return n + n / 16 + 67; }, CompressLzo, UncompressLzo};
constexpr Codec kLzma = {"lzma", [](uint64_t n) { return n * 11 / 10 + 16416; }, CompressLzma, UncompressLzma};
constexpr Codec kSnappy = {"snappy", [](uint64_t n) { return n + n / 6 + 32; }, CompressSnappy, UncompressSnappy};

// Null for kStored as well as for the values 4 to 15, so a caller must tell these apart itself.
const Codec* FindCodec(Compression type) {
    switch (type) {
        case Compression::kLzo:
            return &kLzo;
        case Compression::kLzma:
            return &kLzma;
        case Compression::kSnappy:
            return &kSnappy;
        default:
            return nullptr;
    }
}

}  // namespace

Buffer Compresser::Compress(Bytes source, Compression type, uint32_t headroom) const {
    if (source.empty() || type == Compression::kStored) return {};
    const Codec* codec = FindCodec(type);
    if (!codec) {
        m_owner.log.Log(kLogError, "Compress file failed with unknown compress type %u. \"%s\".",
                        static_cast<unsigned>(type), "");
        return {};
    }

    // `bound` gives 64 bits, so the sum is not cut to 32. With a headroom of 16, 1600 bytes for
    // LZO reserve 1783; when 900 are written, Truncate leaves 916.
    Buffer output(m_owner.allocator, headroom + codec->bound(source.size()), kCompressTag);
    if (!output) return {};
    const std::optional<size_t> length = codec->compress(m_owner.allocator, source, output.Span().subspan(headroom));
    // A result of equal size is dropped too, as it would cost decoding and gain nothing.
    if (!length || *length >= source.size()) return {};
    output.Truncate(headroom + static_cast<uint32_t>(*length));
    return output;
}

Buffer Compresser::Uncompress(Bytes source, Compression type, uint32_t originalSize, uint32_t headroom) const {
    if (source.empty() || originalSize == 0) return {};
    // Widened before the addition, or a large headroom could wrap the sum to a small buffer.
    Buffer output = NewTerminatedBuffer(m_owner.allocator, uint64_t{headroom} + originalSize, kUncompressTag);
    if (!output || !UncompressInto(source, type, output.Span().subspan(headroom))) return {};
    return output;
}

bool Compresser::UncompressInto(Bytes source, Compression type, MutableBytes content) const {
    if (source.empty() || content.empty()) return false;
    const Codec* codec = FindCodec(type);
    if (!codec && type != Compression::kStored) {
        m_owner.log.Log(kLogError, "Decompress file failed with unknown compress type %u.",
                        static_cast<unsigned>(type));
        return false;
    }
    if (!codec) {
        if (source.size() != content.size()) return false;
        std::copy(source.begin(), source.end(), content.begin());
    } else if (!codec->uncompress(m_owner.allocator, source, content)) {
        m_owner.log.Log(kLogError, "Decompress file by %s failed.", codec->name);
        return false;
    }
    return true;
}

}  // namespace FileSystem
