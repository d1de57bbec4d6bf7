// The login parameter, with the input at each of its three levels: encoding it is this format's repair of checksums.
#include "runner/Base64.h"
#include "runner/LoginParam.h"
#include "tests/fuzz/Target.h"

namespace Fuzz {
namespace {

std::string Base64Encode(std::string_view bytes) {
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t start = 0; start < bytes.size(); start += 3) {
        const std::string_view group = bytes.substr(start, 3);
        uint32_t bits = 0;
        for (size_t i = 0; i < group.size(); ++i) bits |= static_cast<uint8_t>(group[i]) << (16 - 8 * i);
        // A group of n bytes gives n + 1 letters, and "=" fills the rest up to four. The single
        // byte "M" is 0x4D0000 in `bits`, which gives 19 and 16 and so "TQ==".
        for (size_t i = 0; i < 4; ++i) text += i <= group.size() ? kAlphabet[bits >> (18 - 6 * i) & 63] : '=';
    }
    return text;
}

std::string QueryWith(std::string_view exts) {
    return "user=player&exts=" + Base64Encode(exts) + "&lang=zh";
}

void Decode(std::string_view text) {
    // The answer is dropped, so text that it refuses is decoded as well.
    IsSafeLoginParam(text);
    LoginParam login;
    if (!login.DecodeLoginParam(text)) return;
    if (const char* value = login.GetParam("Login")) Touch(value);
    Require(login.GetUpdateServers().size() <= 4, "a page names four update servers at most");
}

}  // namespace

std::vector<std::string> Seeds() {
    const std::string exts =
        "Login=success;UpdateServerAddress=a.example;UpdateServerPort=80;"
        "UpdateServerAddress3=10.0.0.1;UpdateServerPort3=0x1F90";
    // One seed for each level, from the inside out, and one with percent escapes.
    return {exts, QueryWith(exts), Base64Encode(QueryWith(exts)), "ab%2Bc de%3D"};
}

void Run(std::string_view input) {
    if (!input.empty()) Require(Base64Decode(Base64Encode(input)) == input, "decoding undoes encoding");
    // The input is the whole parameter, then the query inside the encoding, then the exts value
    // inside that query, so that changed bytes reach the inner parsers without having to be valid
    // Base64.
    Decode(input);
    Decode(Base64Encode(input));
    Decode(Base64Encode(QueryWith(input)));
}

}  // namespace Fuzz
