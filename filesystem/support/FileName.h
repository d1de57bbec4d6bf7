// A file is known by the hash of its name, which is part of every stored format.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "filesystem/IFileSystem.h"

namespace FileSystem {

constexpr char FoldNameCharacter(char character) {
    if (character >= 'A' && character <= 'Z') return static_cast<char>(character - 'A' + 'a');
    return character == '\\' ? '/' : character;
}

// Unlike equal ids, which a server can contrive for any two names, this is certain.
constexpr bool IsSameName(std::string_view one, std::string_view other) {
    return std::ranges::equal(one, other, {}, FoldNameCharacter, FoldNameCharacter);
}

// The sdbm hash in the high half and the JS hash in the low half, both of the folded bytes taken as signed.
constexpr FileId HashFileName(std::string_view name) {
    uint32_t high = 0;
    uint32_t low = 1315423911;
    for (const char character : name) {
        const auto value = static_cast<uint32_t>(static_cast<int8_t>(FoldNameCharacter(character)));
        high = high * 65599 + value;
        low ^= (low << 5) + value + (low >> 2);
    }
    return FileId{high} << 32 | low;
}

constexpr FileId HashFileName(const char* name) {
    return name ? HashFileName(std::string_view(name)) : 0;
}

constexpr bool NormalizeFileName(char* name) {
    if (!name) return false;
    for (; *name; ++name) *name = FoldNameCharacter(*name);
    return true;
}

}  // namespace FileSystem
