#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "filesystem/support/FixedText.h"
#include "filesystem/support/Memory.h"

namespace FileSystem {

// What every String<N> can do. The text is always terminated and holds no other 0 byte: whatever is put in ends
// at its first one. A failed allocation gives false; an Append then keeps the old text, an Assign leaves none.
// Not thread-safe.
class StringBase {
public:
    StringBase(const StringBase&) = delete;
    StringBase& operator=(const StringBase&) = delete;

    const char* Text() const { return m_data; }
    std::string_view View() const { return {m_data, m_length}; }
    uint32_t Length() const { return m_length; }
    uint32_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return m_length == 0; }

    // The text may lie inside this string. A null one empties the string and gives false, unless `count` is 0.
    bool Assign(const char* text);
    bool Assign(const char* text, uint32_t count);
    bool Assign(std::string_view text) { return Assign(text.data(), static_cast<uint32_t>(text.size())); }

    // The text lies outside this string. A null one gives false, unless `count` is 0.
    bool Append(const char* text);
    bool Append(const char* text, uint32_t count);
    bool Append(std::string_view text) { return Append(text.data(), static_cast<uint32_t>(text.size())); }
    bool AppendChar(char character);
    // All of the parts, or none.
    bool AppendAll(std::initializer_list<std::string_view> parts);

    void Clear() { Truncate(0); }
    // Keeps at most `length` characters.
    void Truncate(uint32_t length);
    // Removes the characters up to and including the one at `index`. Always true.
    bool EraseFront(uint32_t index);
    // `capacity` counts the terminator.
    bool Reserve(uint64_t capacity);

protected:
    StringBase(IMemoryAllocator& allocator, char* inlineBuffer, uint32_t inlineCapacity, const char* tag)
        : m_allocator(allocator),
          m_tag(tag),
          m_data(inlineBuffer),
          m_capacity(inlineCapacity),
          m_step(inlineCapacity) {}
    ~StringBase() = default;

private:
    bool Contains(const char* text) const;
    // Grows in whole steps until `count` more characters fit.
    bool MakeRoom(uint64_t count);
    // There is room for the text.
    void Put(std::string_view text);

    IMemoryAllocator& m_allocator;
    const char* m_tag;
    Array<char> m_heap;
    char* m_data;
    uint32_t m_length = 0;
    uint32_t m_capacity;
    const uint32_t m_step;
};

// A text that allocates nothing while it fits N bytes, and beyond that grows in steps of N.
template <uint32_t N>
class String final : public StringBase {
public:
    explicit String(IMemoryAllocator& allocator) : StringBase(allocator, m_inline, N, kTag.text) { m_inline[0] = '\0'; }

private:
    static constexpr FixedText kTag = FixedText("FileSystem::String<") + DecimalText<N>() + FixedText(">::Reserve");

    char m_inline[N];
};

}  // namespace FileSystem
