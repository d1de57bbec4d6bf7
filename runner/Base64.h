#pragma once

#include <optional>
#include <string>
#include <string_view>

// RFC 4648's standard alphabet, padded. Nothing for an empty or invalid text; the bytes may hold NULs.
std::optional<std::string> Base64Decode(std::string_view text);

// The same for a text that has been through a URL, where "+" may have become a blank or "%2B".
std::optional<std::string> DecodeUrlBase64(std::string_view text);
