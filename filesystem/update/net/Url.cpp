#include "filesystem/update/net/Url.h"

#include "filesystem/update/net/HttpText.h"

namespace FileSystem::Http {
namespace {

constexpr size_t kMaxHostLength = 255;

struct Pieces {
    std::string_view scheme;
    std::string_view host;
    std::optional<int32_t> port;
    std::string_view path;
};

// The host and the port, which a query or a fragment ends as a path does.
std::string_view AuthorityOf(std::string_view rest) {
    return rest.substr(0, rest.find_first_of("/?#"));
}

// Nothing without a host. The path is empty unless it begins with "/".
std::optional<Pieces> Split(std::string_view text) {
    for (const std::string_view scheme : {Url::kHttp, Url::kHttps}) {
        const std::optional<std::string_view> afterScheme = After(scheme, TrimFront(text));
        if (!afterScheme) continue;
        const std::string_view rest = TrimFront(*afterScheme);
        const std::string_view authority = AuthorityOf(rest);
        if (HasControl(authority)) break;

        Pieces pieces = {scheme, UpTo(':', authority), std::nullopt, TrimBack(rest.substr(authority.size()), " \t")};
        // No request can use a URL without a host, and no name server takes a longer name.
        if (pieces.host.empty() || pieces.host.size() > kMaxHostLength) break;
        if (pieces.host.size() < authority.size())
            pieces.port = LeadingInteger(authority.substr(pieces.host.size() + 1));
        if (!pieces.path.starts_with('/')) pieces.path = {};
        return pieces;
    }
    return std::nullopt;
}

// Signed addresses carry "/" in their query.
std::string_view FolderOf(std::string_view path) {
    return path.substr(0, UpTo('?', path).rfind('/') + 1);
}

// A host that no path follows is asked for its root.
bool AppendWithPath(StringBase& target, std::string_view scheme, std::string_view rest) {
    const std::string_view authority = AuthorityOf(rest);
    const std::string_view path = rest.substr(authority.size());
    return target.AppendAll({scheme, authority, path.starts_with('/') ? "" : "/", path});
}

// Both judge the first character of `rest`.
bool IsUnfitForPath(std::string_view rest) {
    constexpr std::string_view kUnsafe = " \"<>\\^`{|}";
    // An escape that is there already stays.
    if (rest[0] == '%') return TrimFront(rest.substr(1, 2), "0123456789abcdefABCDEF").size() > 0 || rest.size() < 3;
    return IsControl(rest[0]) || static_cast<uint8_t>(rest[0]) >= 0x80 || kUnsafe.find(rest[0]) != kUnsafe.npos;
}

bool IsUnfitForHeader(std::string_view rest) {
    return IsControl(rest[0]);
}

bool AppendEncoded(StringBase& target, std::string_view text, bool (*isUnfit)(std::string_view rest)) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    for (; !text.empty(); text.remove_prefix(1)) {
        const auto byte = static_cast<uint8_t>(text[0]);
        const char escape[] = {'%', kDigits[byte >> 4], kDigits[byte & 15]};
        if (!target.AppendAll({isUnfit(text) ? std::string_view(escape, sizeof escape) : text.substr(0, 1)})) {
            return false;
        }
    }
    return true;
}

bool AppendOrigin(StringBase& target, const Pieces& pieces) {
    return target.AppendAll({pieces.scheme, pieces.host}) &&
           (!pieces.port || target.AppendAll({":", Decimal(*pieces.port)}));
}

}  // namespace

bool Url::Parse(std::string_view text) {
    Clear();
    const std::optional<Pieces> pieces = Split(text);
    if (!pieces) return false;

    m_scheme = pieces->scheme;
    m_port = pieces->port.value_or(kDefaultPort);
    if (m_host.Assign(pieces->host) && AppendOrigin(m_referer, *pieces) &&
        AppendEncoded(m_referer, FolderOf(pieces->path), IsUnfitForHeader) &&
        AppendEncoded(m_path, pieces->path, IsUnfitForPath)) {
        return !m_path.IsEmpty();
    }
    Clear();
    return false;
}

bool Url::IsBase(std::string_view text) {
    const std::optional<Pieces> pieces = Split(text);
    return pieces && !pieces->path.empty();
}

bool Url::Resolve(std::string_view location, StringBase& complete) const {
    complete.Clear();
    for (const std::string_view scheme : {kHttp, kHttps}) {
        if (After(scheme, location))
            return AppendWithPath(complete, location.substr(0, scheme.size()), location.substr(scheme.size()));
    }
    if (After("ftp://", location)) return complete.Append(location);
    // A network-path reference: another host, reached as this one is.
    if (location.starts_with("//")) return AppendWithPath(complete, m_scheme, location.substr(2));
    const std::optional<int32_t> port = m_port == kDefaultPort ? std::nullopt : std::optional(m_port);
    // A query alone stands in for the one of the path in use, and keeps its file.
    const std::string_view base = location.starts_with('/')   ? ""
                                  : location.starts_with('?') ? UpTo('?', Path())
                                                              : FolderOf(Path());
    return AppendOrigin(complete, {m_scheme, m_host.View(), port, {}}) && complete.AppendAll({base, location});
}

void Url::Clear() {
    m_scheme = kHttp;
    m_host.Clear();
    m_path.Clear();
    m_referer.Clear();
    m_port = kDefaultPort;
}

}  // namespace FileSystem::Http
