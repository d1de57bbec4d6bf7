#pragma once

#include <cstdint>
#include <string_view>

#include "filesystem/support/String.h"

namespace FileSystem::Http {

// The parts of a URL that a request is made of. None of them ever holds a control character, so no URL can add lines
// to a request. "https://" is taken like "http://", port 80 included.
class Url {
public:
    static constexpr int32_t kDefaultPort = 80;
    static constexpr std::string_view kHttp = "http://";
    static constexpr std::string_view kHttps = "https://";

    explicit Url(IMemoryAllocator& allocator) : m_host(allocator), m_path(allocator), m_referer(allocator) {}

    // A URL that lacks only its path keeps host and port; any other failure leaves no parts.
    bool Parse(std::string_view text);

    // Whether a file's name that follows `text` is a part of the path, and not of the host or the port: so whether a
    // request can use it as a base URL.
    static bool IsBase(std::string_view text);

    // The complete URL that a Location means in a reply to this one, with a path, if only "/". False without memory.
    bool Resolve(std::string_view location, StringBase& complete) const;

    const StringBase& Host() const { return m_host; }
    // As written, so perhaps none that exists.
    int32_t Port() const { return m_port; }
    // Percent-encoded.
    std::string_view Path() const { return m_path.View(); }
    // The URL up to its last "/".
    std::string_view Referer() const { return m_referer.View(); }

private:
    void Clear();

    std::string_view m_scheme = kHttp;  // in lower case, and a constant
    String<128> m_host;
    String<128> m_path;
    String<128> m_referer;
    int32_t m_port = kDefaultPort;
};

}  // namespace FileSystem::Http
