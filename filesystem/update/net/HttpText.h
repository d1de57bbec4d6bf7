// What URLs and HTTP headers are taken apart and put together with. Nothing here depends on the locale.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace FileSystem::Http {

constexpr bool IsControl(char character) {
    return static_cast<uint8_t>(character) < ' ' || character == '\x7F';
}

constexpr bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), IsControl);
}

// The rest of a text that begins with `prefix` in any case. `prefix` is in lower case.
constexpr std::optional<std::string_view> After(std::string_view prefix, std::string_view text) {
    const auto matches = [](char wanted, char found) {
        return wanted == (found >= 'A' && found <= 'Z' ? found - 'A' + 'a' : found);
    };
    if (text.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), text.begin(), matches)) {
        return std::nullopt;
    }
    return text.substr(prefix.size());
}

// The whole text when it has no `end`.
constexpr std::string_view UpTo(char end, std::string_view text) {
    return text.substr(0, text.find(end));
}

constexpr std::string_view TrimFront(std::string_view text, std::string_view unwanted = " ") {
    return text.substr(std::min(text.find_first_not_of(unwanted), text.size()));
}

constexpr std::string_view TrimBack(std::string_view text, std::string_view unwanted) {
    return text.substr(0, text.find_last_not_of(unwanted) + 1);
}

// Without the blanks and tabs around it.
constexpr std::string_view Trim(std::string_view text) {
    constexpr std::string_view kWhiteSpace = " \t";
    return TrimBack(TrimFront(text, kWhiteSpace), kWhiteSpace);
}

// Removes the digits at the front. Nothing without any, or when 64 bits cannot hold them.
inline std::optional<uint64_t> TakeNumber(std::string_view& text) {
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    text.remove_prefix(end - text.data());
    return error == std::errc() ? std::optional(number) : std::nullopt;
}

// Like atoi, for a text without a terminator, and stopping at the type's limit.
constexpr int32_t LeadingInteger(std::string_view text) {
    text = TrimFront(text, " \t");
    const bool isNegative = text.starts_with('-');
    if (isNegative || text.starts_with('+')) text.remove_prefix(1);
    int64_t number = 0;
    for (const char digit : text.substr(0, text.find_first_not_of("0123456789"))) {
        number = std::min<int64_t>(number * 10 + (digit - '0'), INT32_MAX);
    }
    return static_cast<int32_t>(isNegative ? -number : number);
}

// A number as a part of StringBase::AppendAll.
class Decimal {
public:
    explicit Decimal(int64_t number) : m_length(std::to_chars(m_text, std::end(m_text), number).ptr - m_text) {}
    operator std::string_view() const { return {m_text, m_length}; }

private:
    char m_text[20];
    size_t m_length;
};

}  // namespace FileSystem::Http
