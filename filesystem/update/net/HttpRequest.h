#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "filesystem/support/String.h"
#include "filesystem/update/net/Url.h"

namespace FileSystem::Http {

// The lines that carry a task's cookies stay within this many bytes. The strictest common servers take a request's
// header up to 8 KiB, which leaves half of that for the path, the referer and the other lines.
inline constexpr size_t kMaxCookieLinesLength = 4096;
// And within this many lines: common servers take up to 100 lines of a header, and a few are the request's own.
inline constexpr size_t kMaxCookieLines = 50;

// Cookie lines, "Cookie: " value CR LF each, with `cookie` in place of the one of its name, or else after them. A
// cookie's name is what stands before its first "=". False without memory.
bool PutCookie(std::string_view lines, std::string_view cookie, StringBase& result);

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
