// Views of bytes, and the one way in which bytes from a disk or the network are taken apart.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace FileSystem {

static_assert(std::endian::native == std::endian::little, "records are copied to and from their stored bytes");

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

// A number, or a record without padding.
template <class T>
concept Stored = std::has_unique_object_representations_v<T> && !std::is_pointer_v<T>;

template <Stored T>
Bytes BytesOf(const T& value) {
    return {reinterpret_cast<const uint8_t*>(&value), sizeof value};
}

inline Bytes AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(Bytes bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Whether [offset, offset + size) lies within the first `limit` bytes. No sum can wrap.
constexpr bool RangeFits(uint64_t offset, uint64_t size, uint64_t limit) {
    return offset <= limit && size <= limit - offset;
}

// Reads from front to back. An operation that would pass the end gives false and changes nothing.
class ByteReader {
public:
    explicit ByteReader(Bytes bytes) : m_rest(bytes) {}

    Bytes Rest() const { return m_rest; }

    bool Take(uint64_t count, Bytes& taken) {
        if (count > m_rest.size()) return false;
        taken = m_rest.first(static_cast<size_t>(count));
        m_rest = m_rest.subspan(taken.size());
        return true;
    }

    bool Skip(uint64_t count) {
        Bytes skipped;
        return Take(count, skipped);
    }

    template <Stored T>
    bool Read(T& value) {
        Bytes bytes;
        if (!Take(sizeof value, bytes)) return false;
        std::memcpy(&value, bytes.data(), sizeof value);
        return true;
    }

private:
    Bytes m_rest;
};

}  // namespace FileSystem
