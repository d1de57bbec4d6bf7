// Paths as the system reads them. Both "/" and "\" separate levels, but not where they are the second byte of a
// double-byte character.
#pragma once

#include <string_view>

namespace FileSystem {

// Of the first one; npos when there is none. The path begins with the beginning of a character.
size_t FindSeparator(std::string_view path);

// Removes and returns the first level. Its separator is dropped.
std::string_view TakeLevel(std::string_view& path);
// What follows the last separator.
std::string_view LastLevel(std::string_view path);

// False when a double-byte character lacks its second byte. The system then drops the first too, or swallows
// whatever follows.
bool HasWholeCharacters(std::string_view path);

}  // namespace FileSystem
