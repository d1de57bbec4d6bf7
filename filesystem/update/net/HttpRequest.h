#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "filesystem/support/String.h"
#include "filesystem/update/net/Url.h"

namespace FileSystem::Http {

struct Request {
    enum class Kind { kHead, kInfoGet, kRange, kWholeFile };

    // False without memory.
    bool AppendTo(StringBase& text) const;

    Kind kind;
    const Url& url;
    bool omitsDefaultPort = false;
    std::string_view cookieLines = {};
    // Of kRange. Without a last byte the range is open.
    uint64_t firstByte = 0;
    std::optional<uint64_t> lastByte = {};
};

}  // namespace FileSystem::Http
