#include "filesystem/support/Path.h"

#include <algorithm>

#include "filesystem/platform/File.h"

namespace FileSystem {

size_t FindSeparator(std::string_view path) {
    for (size_t at = 0; at < path.size(); at += Platform::IsLeadByte(path[at]) ? 2 : 1) {
        if (path[at] == '/' || path[at] == '\\') return at;
    }
    return path.npos;
}

std::string_view TakeLevel(std::string_view& path) {
    const std::string_view level = path.substr(0, FindSeparator(path));
    path.remove_prefix(std::min(level.size() + 1, path.size()));
    return level;
}

std::string_view LastLevel(std::string_view path) {
    while (FindSeparator(path) != path.npos) TakeLevel(path);
    return path;
}

bool HasWholeCharacters(std::string_view path) {
    constexpr uint8_t kLeastSecondByte = 0x40;
    for (size_t at = 0; at < path.size(); ++at) {
        if (!Platform::IsLeadByte(path[at])) continue;
        if (++at == path.size() || static_cast<uint8_t>(path[at]) < kLeastSecondByte) return false;
    }
    return true;
}

}  // namespace FileSystem
