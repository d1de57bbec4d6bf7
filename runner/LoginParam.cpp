#include "runner/LoginParam.h"

#include <algorithm>
#include <cstdlib>

#include "runner/Base64.h"

namespace {

// Removes and returns what comes before the first `end`, or all. The `end` is dropped.
std::string_view TakeUntil(std::string_view& text, char end) {
    const std::string_view taken = text.substr(0, text.find(end));
    text.remove_prefix(std::min(taken.size() + 1, text.size()));
    return taken;
}

// The text from `start` on; empty when that is not in it. A decoded text ends at its first NUL.
std::string_view From(std::string_view text, std::string_view start) {
    text = TakeUntil(text, '\0');
    return text.substr(std::min(text.find(start), text.size()));
}

void ReplaceAddress(std::string& line, const std::string& address, const std::string& replacement) {
    for (size_t at = line.find(address); at != line.npos; at = line.find(address, at)) {
        const char next = line[at + address.size()];
        const bool portGoesOn = next >= '0' && next <= '9';
        if (!portGoesOn) line.replace(at, address.size(), replacement);
        at += portGoesOn ? 1 : replacement.size();
    }
}

}  // namespace

bool IsSafeLoginParam(std::string_view loginParam) {
    return std::ranges::none_of(loginParam,
                                [](unsigned char c) { return c == ';' || c == '"' || c < ' ' || c == 0x7F; });
}

std::string HideServers(std::string line, const std::vector<ServerAddress>& servers) {
    for (size_t i = 0; i < servers.size(); ++i) {
        for (const char* separator : {", ", ":"}) {
            const std::string address = servers[i].host + separator + std::to_string(servers[i].port);
            ReplaceAddress(line, address, "page server " + std::to_string(i + 1));
        }
    }
    return line;
}

bool LoginParam::DecodeLoginParam(std::string_view loginParam) {
    const std::optional<std::string> query = DecodeUrlBase64(loginParam);
    if (!query) return false;
    std::string_view rest = From(*query, "exts");
    TakeUntil(rest, '=');
    const std::optional<std::string> exts = DecodeUrlBase64(TakeUntil(rest, '&'));
    return exts && ParseExts(*exts);
}

bool LoginParam::ParseExts(std::string_view text) {
    std::string_view rest = From(text, "Login=success");
    if (rest.empty()) return false;
    while (rest.find('=') != rest.npos) {
        const std::string_view key = TakeUntil(rest, '=');
        const bool ended = rest.find(';') != rest.npos;
        const std::string_view value = TakeUntil(rest, ';');
        if (ended || !key.empty()) m_parameters[std::string(key)] = value;
    }
    return true;
}

const char* LoginParam::GetParam(std::string_view key) const {
    const auto found = m_parameters.find(key);
    return found == m_parameters.end() ? nullptr : found->second.c_str();
}

std::vector<ServerAddress> LoginParam::GetUpdateServers() const {
    std::vector<ServerAddress> servers;
    for (const std::string suffix : {"", "1", "2", "3"}) {
        const char* host = GetParam("UpdateServerAddress" + suffix);
        const char* port = GetParam("UpdateServerPort" + suffix);
        if (host && port) servers.push_back({host, static_cast<uint32_t>(std::strtoul(port, nullptr, 0))});
    }
    return servers;
}
