// The login parameter: base64 of a query text whose "exts" value is base64 of "Login=success;key=value;...".
// It comes from the page and holds the player's credentials: neither it nor anything decoded from it is logged.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct ServerAddress {
    std::string host;
    uint32_t port = 0;

    bool operator==(const ServerAddress&) const = default;
};

// Whether the text can stand in a loader's run parameters without ending its item or quoting the rest.
bool IsSafeLoginParam(std::string_view loginParam);

// The file system's log lines name update servers as "HOST, PORT" or "HOST:PORT". This puts "page server N" in place
// of the N-th of `servers`.
std::string HideServers(std::string line, const std::vector<ServerAddress>& servers);

class LoginParam {
public:
    // Both add the pairs that they find; a repeated key keeps its last value.
    bool DecodeLoginParam(std::string_view loginParam);
    bool ParseExts(std::string_view text);

    // Null for a key that is not there.
    const char* GetParam(std::string_view key) const;
    // The up to four update servers that the page names, in order.
    std::vector<ServerAddress> GetUpdateServers() const;

private:
    std::map<std::string, std::string, std::less<>> m_parameters;
};
