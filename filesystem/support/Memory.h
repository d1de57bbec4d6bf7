// Ownership of memory that comes from the host's allocator. Any allocation may fail and then gives an empty owner.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "filesystem/IFileSystem.h"

namespace FileSystem {

// Tells the allocator who asks. Pass the qualified name of the allocating member; the line is the caller's.
struct AllocationTag {
    constexpr AllocationTag(const char* name, int sourceLine = __builtin_LINE()) : function(name), line(sourceLine) {}

    const char* function;
    int line;
};

// The size is 64 bits wide so that a caller's sum cannot wrap: what the allocator cannot be asked for fails.
inline void* Allocate(IMemoryAllocator& allocator, uint64_t size, AllocationTag tag) {
    if (size > std::numeric_limits<uint32_t>::max()) return nullptr;
    return allocator.Alloc(static_cast<uint32_t>(size), tag.function, tag.line);
}

// `object` has the very type that was allocated.
template <class T>
void DeleteWithAllocator(T* object, IMemoryAllocator& allocator) {
    if (!object) return;
    object->~T();
    allocator.Free(object);
}

template <class T>
struct AllocatorDeleter {
    void operator()(T* object) const { DeleteWithAllocator(object, *allocator); }

    IMemoryAllocator* allocator = nullptr;
};

// One object.
template <class T>
using Owned = std::unique_ptr<T, AllocatorDeleter<T>>;

// On failure the arguments are left untouched.
template <class T, class... Arguments>
Owned<T> New(IMemoryAllocator& allocator, AllocationTag tag, Arguments&&... arguments) {
    void* memory = Allocate(allocator, sizeof(T), tag);
    return Owned<T>(memory ? new (memory) T(std::forward<Arguments>(arguments)...) : nullptr, {&allocator});
}

struct Releaser {
    void operator()(auto* object) const { object->Release(); }
};

// An object that is given back with its Release: a reader, a writer, a mapping or a view.
template <class T>
using Handle = std::unique_ptr<T, Releaser>;

// A fixed number of plain values, left uninitialised. Converts to a std::span.
template <class T>
class Array {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    Array() = default;

    // A count of 0 succeeds too, so that an empty array and a failure can be told apart.
    Array(IMemoryAllocator& allocator, uint64_t count, AllocationTag tag) {
        if (count > std::numeric_limits<uint32_t>::max()) return;
        m_data = {static_cast<T*>(Allocate(allocator, (count ? count : 1) * sizeof(T), tag)), {&allocator}};
        if (m_data) m_size = static_cast<uint32_t>(count);
    }

    Array(Array&& other) noexcept : m_data(std::move(other.m_data)), m_size(std::exchange(other.m_size, 0)) {}

    Array& operator=(Array&& other) noexcept {
        m_data = std::move(other.m_data);
        m_size = std::exchange(other.m_size, 0);
        return *this;
    }

    explicit operator bool() const { return m_data != nullptr; }

    T* data() const { return m_data.get(); }
    uint32_t size() const { return m_size; }
    T* begin() const { return data(); }
    T* end() const { return data() + m_size; }
    T& operator[](uint32_t index) const { return data()[index]; }
    std::span<T> Span() const { return {data(), m_size}; }

    // Hides all but the first `count` values; the memory stays.
    void Truncate(uint32_t count) { m_size = count < m_size ? count : m_size; }

private:
    Owned<T> m_data;
    uint32_t m_size = 0;
};

using Buffer = Array<uint8_t>;

// A buffer of `size` bytes that a 0 byte follows, so that a host may take a content for a text.
inline Buffer NewTerminatedBuffer(IMemoryAllocator& allocator, uint64_t size, AllocationTag tag) {
    Buffer buffer(allocator, size + 1, tag);
    if (buffer) {
        buffer[buffer.size() - 1] = 0;
        buffer.Truncate(buffer.size() - 1);
    }
    return buffer;
}

}  // namespace FileSystem
