#include "filesystem/update/net/HttpReply.h"

#include "filesystem/update/net/HttpText.h"

namespace FileSystem::Http {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kContentLength = "content-length:";
constexpr std::string_view kSetCookie = "set-cookie:";
constexpr int kPartialContent = 206;
constexpr int kRangeNotSatisfiable = 416;
constexpr size_t kMaxLocationLength = 511;

std::optional<int> StatusOf(std::string_view line) {
    constexpr size_t kCodePosition = std::string_view("HTTP/1.1 ").size();
    if (!After("http/1.", line)) return std::nullopt;
    return LeadingInteger(line.substr(std::min(kCodePosition, line.size()), 3));
}

// A cut one would lead elsewhere, and an empty one to the folder of the URL in use.
std::optional<std::string_view> LocationOf(std::string_view value) {
    value = Trim(value);
    return !value.empty() && value.size() <= kMaxLocationLength ? std::optional(value) : std::nullopt;
}

std::optional<uint64_t> ParseNumber(std::string_view value) {
    const std::optional<uint64_t> number = TakeNumber(value);
    return value.empty() ? number : std::nullopt;
}

// "bytes 100-199/5000"
std::optional<BodyRange> ParseContentRange(std::string_view value) {
    std::string_view rest = TrimFront(After("bytes", value).value_or(""), " =");
    const std::optional<uint64_t> first = TakeNumber(rest);
    rest = After("-", rest).value_or("");
    const std::optional<uint64_t> last = TakeNumber(rest);
    if (!first || !last || *last < *first || *last == UINT64_MAX) return std::nullopt;
    return BodyRange{*first, *last - *first + 1};
}

// "bytes 100-199/5000" or "bytes */5000"; "/*" is a size that the server does not know.
std::optional<uint64_t> ParseCompleteLength(std::string_view value) {
    const size_t slash = value.rfind('/');
    return slash == value.npos ? std::nullopt : ParseNumber(value.substr(slash + 1));
}

// The number of characters that may be shown of a line that holds a cookie.
std::optional<size_t> CookieNameLength(std::string_view text) {
    for (const std::string_view name : {std::string_view("cookie: "), kSetCookie}) {
        if (After(name, text)) return name.size();
    }
    return std::nullopt;
}

}  // namespace

size_t FindHeaderEnd(std::string_view text) {
    constexpr std::string_view kBlankLine = "\r\n\r\n";
    const size_t position = text.find(kBlankLine);
    return position == text.npos ? 0 : position + kBlankLine.size() - 1;
}

std::optional<std::string_view> ReadLine(std::string_view& header) {
    const size_t length = header.find(kLineEnd);
    if (length == header.npos) return std::nullopt;
    const std::string_view line = header.substr(0, length);
    header.remove_prefix(length + kLineEnd.size());
    return line;
}

DataReply ParseDataReply(std::string_view header) {
    DataReply reply;
    while (const std::optional<std::string_view> line = ReadLine(header)) {
        if (const auto status = StatusOf(*line)) reply.status = *status;
        if (const auto value = After("location:", *line)) reply.location = LocationOf(*value).value_or("");
        if (const auto value = After(kContentLength, *line)) reply.contentLength = ParseNumber(Trim(*value));
        if (const auto value = After("content-range:", *line)) {
            reply.contentRange = ParseContentRange(Trim(*value));
            reply.completeLength = ParseCompleteLength(Trim(*value));
        }
        if (const auto value = After("transfer-encoding:", *line)) {
            reply.hasTransferCoding |= After("identity", Trim(*value)) != "";
        }
    }
    return reply;
}

std::optional<BodyRange> LocateBody(const DataReply& reply, uint64_t wanted) {
    if (reply.status / 100 != 2 || reply.hasTransferCoding) return std::nullopt;
    BodyRange body = reply.contentRange.value_or(BodyRange());
    const bool fits =
        reply.status == kPartialContent ? reply.contentRange && body.start == wanted : body.start <= wanted;
    if (!fits) return std::nullopt;
    if (reply.contentLength) {
        // Where the two disagree there is no telling which bytes follow.
        if (reply.contentRange && body.length != *reply.contentLength) return std::nullopt;
        body.length = *reply.contentLength;
    }
    return body;
}

std::optional<uint64_t> ShownFileSize(const DataReply& reply, uint64_t wanted) {
    if (reply.status == kRangeNotSatisfiable) return reply.completeLength.value_or(wanted);
    if (reply.status / 100 != 2) return std::nullopt;
    if (reply.completeLength) return reply.completeLength;
    // As LocateBody reads it, such a body is the whole file.
    const bool isWholeFile = reply.status != kPartialContent && !reply.contentRange && !reply.hasTransferCoding;
    return isWholeFile ? reply.contentLength : std::nullopt;
}

InfoReply ParseInfoReply(std::string_view header) {
    InfoReply reply;
    while (const std::optional<std::string_view> line = ReadLine(header)) {
        if (const auto status = StatusOf(*line)) reply.status = status;
        if (const auto value = After("location:", *line)) reply.location = LocationOf(*value);
        if (const auto value = After(kContentLength, *line)) {
            reply.lengthCharacters = static_cast<int>(value->size());
            if (reply.lengthCharacters > InfoReply::kMaxLengthCharacters) break;
            reply.length = LeadingInteger(*value);
        }
    }
    return reply;
}

std::optional<std::string_view> ReadCookie(std::string_view& header) {
    while (const std::optional<std::string_view> line = ReadLine(header)) {
        const std::optional<std::string_view> value = After(kSetCookie, *line);
        if (!value) continue;
        const std::string_view cookie = Trim(UpTo(';', *value));
        if (!cookie.empty() && !HasControl(cookie)) return cookie;
    }
    return std::nullopt;
}

// In doubt it hides more: a lone line feed begins a line, yet only CR LF ends a cookie.
LoggableHeader::LoggableHeader(IMemoryAllocator& allocator, std::string_view header) : m_text(allocator) {
    header = header.substr(0, kMaxLength);
    while (!header.empty()) {
        const std::optional<size_t> nameLength = CookieNameLength(header);
        const size_t length = nameLength ? header.find(kLineEnd) : UpTo('\n', header).size() + 1;
        if (!m_text.AppendAll({header.substr(0, nameLength.value_or(length))})) return;
        header.remove_prefix(std::min(length, header.size()));
    }
}

}  // namespace FileSystem::Http
