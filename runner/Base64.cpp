#include "runner/Base64.h"

#include <cstdint>

std::optional<std::string> Base64Decode(std::string_view text) {
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    text.remove_suffix(text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0);

    std::string bytes;
    uint32_t bits = 0;
    int bitCount = 0;
    for (const char character : text) {
        const size_t value = kAlphabet.find(character);
        if (value == kAlphabet.npos) return std::nullopt;
        bits = bits << 6 | static_cast<uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes += static_cast<char>(bits >> bitCount);
        }
    }
    return bytes;
}

std::optional<std::string> DecodeUrlBase64(std::string_view text) {
    std::string plain;
    while (!text.empty()) {
        const bool escaped = text.starts_with("%2B") || text.starts_with("%2b");
        plain += escaped || text.front() == ' ' ? '+' : text.front();
        text.remove_prefix(escaped ? 3 : 1);
    }
    return Base64Decode(plain);
}
