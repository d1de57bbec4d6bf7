// LZMA between two blocks of memory, in the format of ".lzma" files with a known size: five property bytes,
// the uncompressed size in 64 bits, and a stream without an end mark.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filesystem/IFileSystem.h"
#include "filesystem/support/Bytes.h"

namespace FileSystem {

// The results are the LZMA SDK's; any other of its codes may come up too.
inline constexpr int kLzmaOk = 0;
inline constexpr int kLzmaOutputTooSmall = 7;
inline constexpr int kLzmaBadCall = 11;

struct LZMA_MEMORY_ALLOCATOR {
    void* (*Alloc)(void* context, size_t size);
    void (*Free)(void* context, void* pointer);
    void* context;
};

// In both, `length` is the destination's room on entry and the bytes written on return, and a null `allocator`
// stands for malloc and free.
int LzmaMemoryCompress(uint8_t* destination, size_t& length, Bytes source, const LZMA_MEMORY_ALLOCATOR* allocator);
// When the header's size is 0 or does not fit, `length` receives it and the call fails.
int LzmaMemoryUncompress(uint8_t* destination, size_t& length, Bytes source, const LZMA_MEMORY_ALLOCATOR* allocator);

// The low half of the header's size; 0 without a whole header.
uint32_t LzmaMemoryGetUncompressedSize(Bytes source);

// Serves the codec from the host's allocator.
class LzmaAllocator {
public:
    explicit LzmaAllocator(IMemoryAllocator& host) : m_record{LzmaAllocatorAllocate, LzmaAllocatorFree, &host} {}

    const LZMA_MEMORY_ALLOCATOR* Record() const { return &m_record; }

private:
    static void* LzmaAllocatorAllocate(void* context, size_t size);
    static void LzmaAllocatorFree(void* context, void* pointer);

    LZMA_MEMORY_ALLOCATOR m_record;
};

}  // namespace FileSystem
