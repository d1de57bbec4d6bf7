/*
 * Packs and unpacks one block with the LZMA SDK's single-call functions, behind a header whose
 * size field this code writes and reads itself. The caller's allocator record reaches the SDK
 * through an SdkAllocator that lives for one call. LzmaAllocator supplies such a record for the
 * host's allocator, with the host as its context.
 */
#include "filesystem/codec/LzmaMemory.h"

#include <LzmaDec.h>
#include <LzmaEnc.h>

#include <cstdlib>
#include <cstring>

#include "filesystem/support/Memory.h"

namespace FileSystem {
namespace {

// The constants repeat the SDK's codes so that their users need no SDK header; the build stops if
// they ever differ.
static_assert(kLzmaOk == SZ_OK && kLzmaOutputTooSmall == SZ_ERROR_OUTPUT_EOF && kLzmaBadCall == SZ_ERROR_FAIL);

constexpr size_t kHeaderSize = LZMA_PROPS_SIZE + sizeof(uint64_t);

constexpr LZMA_MEMORY_ALLOCATOR kRuntimeAllocator = {[](void*, size_t size) { return std::malloc(size); },
                                                     [](void*, void* pointer) { std::free(pointer); }, nullptr};

// The SDK passes the address of its allocator record to the record's functions.
struct SdkAllocator : ISzAlloc {
    explicit SdkAllocator(const LZMA_MEMORY_ALLOCATOR* allocator)
        : ISzAlloc{AllocThrough, FreeThrough}, target(allocator ? *allocator : kRuntimeAllocator) {}

    static const LZMA_MEMORY_ALLOCATOR& TargetOf(void* record) {
        // The SDK hands back the address of the ISzAlloc base, so the pointer must return to that
        // type before the step down to the derived one.
        return static_cast<SdkAllocator*>(static_cast<ISzAlloc*>(record))->target;
    }
    static void* AllocThrough(void* record, size_t size) {
        // No request for 0 bytes reaches the target, and FreeThrough keeps null from it too.
        return size ? TargetOf(record).Alloc(TargetOf(record).context, size) : nullptr;
    }
    static void FreeThrough(void* record, void* pointer) {
        if (pointer) TargetOf(record).Free(TargetOf(record).context, pointer);
    }

    const LZMA_MEMORY_ALLOCATOR& target;
};

}  // namespace

int LzmaMemoryCompress(uint8_t* destination, size_t& length, Bytes source, const LZMA_MEMORY_ALLOCATOR* allocator) {
    if (!destination || !source.data()) return kLzmaBadCall;
    if (length <= kHeaderSize) return kLzmaOutputTooSmall;

    CLzmaEncProps properties;
    LzmaEncProps_Init(&properties);
    SdkAllocator memory(allocator);
    SizeT propertiesSize = LZMA_PROPS_SIZE;
    SizeT encoded = length - kHeaderSize;
    // The encoder puts its five property bytes at the front and the stream at offset 13, which
    // leaves 8 bytes between them for the size. Without an end mark, that size is what tells the
    // decoder where to stop.
    const SRes result = LzmaEncode(destination + kHeaderSize, &encoded, source.data(), source.size(), &properties,
                                   destination, &propertiesSize, /*writeEndMark=*/0, nullptr, &memory, &memory);

    const uint64_t originalSize = source.size();
    std::memcpy(destination + LZMA_PROPS_SIZE, &originalSize, sizeof originalSize);
    length = kHeaderSize + encoded;
    return result;
}

uint32_t LzmaMemoryGetUncompressedSize(Bytes source) {
    ByteReader header(source);
    uint64_t size = 0;
    return header.Skip(LZMA_PROPS_SIZE) && header.Read(size) ? static_cast<uint32_t>(size) : 0;
}

int LzmaMemoryUncompress(uint8_t* destination, size_t& length, Bytes source, const LZMA_MEMORY_ALLOCATOR* allocator) {
    if (!destination || !source.data()) return kLzmaBadCall;
    const size_t room = length;
    length = LzmaMemoryGetUncompressedSize(source);
    if (length == 0 || length > room) return kLzmaBadCall;

    SdkAllocator memory(allocator);
    // Cannot wrap: a size other than 0 was read, so the source has at least the 13 bytes of the
    // header.
    SizeT streamSize = source.size() - kHeaderSize;
    ELzmaStatus status;
    return LzmaDecode(destination, &length, source.data() + kHeaderSize, &streamSize, source.data(), LZMA_PROPS_SIZE,
                      LZMA_FINISH_ANY, &status, &memory);
}

void* LzmaAllocator::LzmaAllocatorAllocate(void* context, size_t size) {
    return Allocate(*static_cast<IMemoryAllocator*>(context), size, "FileSystem::LzmaAllocator::LzmaAllocatorAllocate");
}

void LzmaAllocator::LzmaAllocatorFree(void* context, void* pointer) {
    static_cast<IMemoryAllocator*>(context)->Free(pointer);
}

}  // namespace FileSystem
