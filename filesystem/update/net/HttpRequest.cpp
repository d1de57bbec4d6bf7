#include "filesystem/update/net/HttpRequest.h"

#include "filesystem/update/net/HttpReply.h"
#include "filesystem/update/net/HttpText.h"

namespace FileSystem::Http {
namespace {

constexpr std::string_view kCookie = "Cookie: ";

std::string_view CookieName(std::string_view cookie) {
    return Trim(UpTo('=', cookie));
}

}  // namespace

bool PutCookie(std::string_view lines, std::string_view cookie, StringBase& result) {
    result.Clear();
    bool isPlaced = false;
    while (const std::optional<std::string_view> line = ReadLine(lines)) {
        const std::string_view held = line->substr(kCookie.size());
        const bool isReplaced = CookieName(held) == CookieName(cookie);
        isPlaced |= isReplaced;
        if (!result.AppendAll({kCookie, isReplaced ? cookie : held, "\r\n"})) return false;
    }
    return isPlaced || result.AppendAll({kCookie, cookie, "\r\n"});
}

bool Request::AppendTo(StringBase& text) const {
    bool isComplete = true;
    const auto add = [&](const auto&... parts) { isComplete = isComplete && text.AppendAll({parts...}); };

    add(kind == Kind::kHead ? "HEAD " : "GET ", url.Path());
    add(kind == Kind::kWholeFile ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
    add("User-Agent: Mozilla/4.0(compatible;MSIE 5.00;Windows 98)\r\n");
    add("Accept: */*\r\n");
    add("Host: ", url.Host().View());
    if (!omitsDefaultPort || url.Port() != Url::kDefaultPort) add(":", Decimal(url.Port()));
    add("\r\n");
    add("Referer: ", url.Referer(), "\r\n");
    add(cookieLines);
    if (kind == Kind::kHead) add("Pragma: no-cache\r\n", "Cache-Control:no-cache\r\n");
    add("Connection: Keep-Alive\r\n");
    if (kind == Kind::kRange) {
        add("Range: bytes=", Decimal(firstByte), "-");
        if (lastByte) add(Decimal(*lastByte));
        add("\r\n");
    }
    add("\r\n");
    return isComplete;
}

}  // namespace FileSystem::Http
