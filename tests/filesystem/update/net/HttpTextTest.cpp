// URLs, requests and reply headers, without a connection.
#include <gmock/gmock.h>

#include "filesystem/update/net/HttpReply.h"
#include "filesystem/update/net/HttpRequest.h"
#include "filesystem/update/net/Url.h"
#include "tests/support/TestHost.h"

namespace FileSystem::Http {
namespace {

using namespace std::literals;

// Checks the text layer of the HTTP client by feeding literal strings to it and comparing the
// outcome exactly. URLs are parsed into parts, and the parsed URL then resolves redirect targets
// and is spelled into requests. Reply headers go through one parser for data replies and another
// for info replies, and where both read the same line the tests demand the same result. Cookie
// handling follows, from picking cookies out of a reply to hiding them in the log. Tests reuse one
// URL and one string for many rows, so an operation that left something of the previous row behind
// would fail.
class HttpTextTest : public testing::Test {
protected:
    // Declared first because members are built in order of declaration and destroyed in reverse,
    // so the allocator outlives the two objects that take it.
    Testing::TrackingAllocator allocator;
    Url url{allocator};
    // The 64 is no limit on the length: the requests spelled into this string are well longer.
    String<64> text{allocator};
};

TEST_F(HttpTextTest, UrlsFallIntoPartsThatCannotAddLinesToARequest) {
    const struct {
        std::string_view text;
        bool isGood;
        std::string_view host;
        // Starts as 80 whatever the scheme, https included. The number is read leniently: "
        // +81junk" gives 81, and one too large for an int stops at INT32_MAX.
        int port;
        // Escaped for the request line. A "%" stays when two hex digits follow and becomes "%25"
        // otherwise, so "%41" is kept while "%4G" turns into "%254G".
        std::string_view path;
        // The folder of the path, with port 80 left out. Blanks stay as they are here, unlike in
        // the path, but line breaks are escaped. A "/" inside the query does not count as the end
        // of a folder.
        std::string_view referer;
    } kCases[] = {
        {"http://h/d/f.pak", true, "h", 80, "/d/f.pak", "http://h/d/"},
        {"  HTTPS:// h:8080/d d/a b.pak \t", true, "h", 8080, "/d%20d/a%20b.pak", "https://h:8080/d d/"},
        {"https://h/", true, "h", 80, "/", "https://h/"},
        {"http://h: +81junk/f", true, "h", 81, "/f", "http://h:81/"},
        {"http://h:99999999999999999999/f", true, "h", INT32_MAX, "/f", "http://h:2147483647/"},
        {"http://h/%41%aF%4G\xE4\x7F%4", true, "h", 80, "/%41%aF%254G%E4%7F%254", "http://h/"},
        {"http://h/~#:@[]$&+,;=?!'()*-._%", true, "h", 80, "/~#:@[]$&+,;=?!'()*-._%25", "http://h/"},
        {"http://h/\"<>\\^`{|}", true, "h", 80, "/%22%3C%3E%5C%5E%60%7B%7C%7D", "http://h/"},
        {"http://h/d\r\nX: y/f\0"sv, true, "h", 80, "/d%0D%0AX:%20y/f%00", "http://h/d%0D%0AX: y/"},
        {"http://h/a/f.pak?sig=b/y", true, "h", 80, "/a/f.pak?sig=b/y", "http://h/a/"},
        {"http://h:81", false, "h", 81, "", "http://h:81"},
        {"http:///f", false, "", 80, "", ""},
        {"http:// :81/f", false, "", 80, "", ""},
        {"http://h?x=/f", false, "h", 80, "", "http://h"},
        {"http://h#/f", false, "h", 80, "", "http://h"},
        {"http://h\r\nX: y/f", false, "", 80, "", ""},
        {"http://h:80\nX/f", false, "", 80, "", ""},
        {"http://h\n", false, "", 80, "", ""},
        {"ftp://h/f", false, "", 80, "", ""},
        {"/f", false, "", 80, "", ""},
    };
    for (const auto& expected : kCases) {
        SCOPED_TRACE(expected.text);
        EXPECT_EQ(url.Parse(expected.text), expected.isGood);
        EXPECT_EQ(url.Host().View(), expected.host);
        EXPECT_EQ(url.Port(), expected.port);
        EXPECT_EQ(url.Path(), expected.path);
        EXPECT_EQ(url.Referer(), expected.referer);
    }
}

// How much of the current URL survives depends on how the location begins. A bare name replaces
// what follows the last "/" of the path, "/" keeps scheme, host and port, "//" keeps the scheme
// alone, and "?" replaces just the query. A location with its own scheme is taken as spelled,
// apart from the "/" put in when an http or https address has no path.
TEST_F(HttpTextTest, ALocationIsResolvedAgainstTheUrlInUse) {
    const std::string_view kCases[][3] = {
        {"http://h/a/b/f.pak", "x.pak", "http://h/a/b/x.pak"},
        {"http://h:81/a/b/f.pak", "x.pak", "http://h:81/a/b/x.pak"},
        {"http://h:81/a/b/f.pak", "/y/x.pak", "http://h:81/y/x.pak"},
        {"http://h:81/a/b/f.pak", "//b/x.pak", "http://b/x.pak"},
        {"HTTPS://h/f.pak", "//b:82/x.pak", "https://b:82/x.pak"},
        {"http://h:81/f.pak", "HTTP://b/x.pak", "HTTP://b/x.pak"},
        {"http://h:81/f.pak", "https://b/x.pak", "https://b/x.pak"},
        {"http://h:81/f.pak", "ftp://b/x.pak", "ftp://b/x.pak"},
        // Signed addresses carry "/" in their query.
        {"http://h/a/f.pak?sig=b/y", "x.pak", "http://h/a/x.pak"},
        {"http://h/a/f.pak?sig=b/y", "?sig=c/z", "http://h/a/f.pak?sig=c/z"},
        {"https://h/a/f.pak", "x.pak", "https://h/a/x.pak"},
        {"HTTPS://h:81/a/f.pak", "/x.pak", "https://h:81/x.pak"},
        {"http://h/f.pak", "http://127.0.0.1:81", "http://127.0.0.1:81/"},
        {"http://h/f.pak", "HTTPS://b?q=1/2", "HTTPS://b/?q=1/2"},
        {"https://h/f.pak", "//b:82", "https://b:82/"},
        {"http://h/f.pak", "//b#x", "http://b/#x"},
    };
    for (const auto& [current, location, complete] : kCases) {
        SCOPED_TRACE(location);
        // Both steps must succeed before the comparison, since `text` would otherwise still hold
        // the result of the previous row.
        ASSERT_TRUE(url.Parse(current) && url.Resolve(location, text));
        EXPECT_EQ(text.View(), complete);
    }
}

TEST_F(HttpTextTest, RequestsKeepTheirExactLines) {
    using Kind = Request::Kind;
    // AppendTo adds to what is there, hence the Clear before it. The copy lets a result outlast
    // the next call, which overwrites `text`.
    const auto spelled = [&](const Request& request) {
        text.Clear();
        EXPECT_TRUE(request.AppendTo(text));
        return std::string(text.View());
    };
    // Compared byte for byte, including the missing blank before "(compatible".
    const std::string common = "User-Agent: Mozilla/4.0(compatible;MSIE 5.00;Windows 98)\r\nAccept: */*\r\n";

    url.Parse("http://h/d/f");
    // With `false` as third value the Host line names port 80 too; with `true`, as in the next
    // request, it is left out.
    EXPECT_EQ(spelled({Kind::kHead, url, false, "Cookie: a\r\n"}),
              "HEAD /d/f HTTP/1.1\r\n" + common +
                  "Host: h:80\r\nReferer: http://h/d/\r\nCookie: a\r\n"
                  "Pragma: no-cache\r\nCache-Control:no-cache\r\nConnection: Keep-Alive\r\n\r\n");
    // Both ends of the range are inclusive and lie above 2147483647, so a conversion to a signed
    // 32-bit number would show up here.
    EXPECT_EQ(spelled({Kind::kRange, url, true, "", 3'000'000'000, 4'000'000'000}),
              "GET /d/f HTTP/1.1\r\n" + common +
                  "Host: h\r\nReferer: http://h/d/\r\nConnection: Keep-Alive\r\n"
                  "Range: bytes=3000000000-4000000000\r\n\r\n");

    // A port other than 80 stays in the Host line even when the third value is `true`.
    url.Parse("http://h:81/f");
    const std::string rest = common + "Host: h:81\r\nReferer: http://h:81/\r\nConnection: Keep-Alive\r\n\r\n";
    EXPECT_EQ(spelled({Kind::kWholeFile, url, true}), "GET /f HTTP/1.0\r\n" + rest);
    EXPECT_EQ(spelled({Kind::kInfoGet, url, true}), "GET /f HTTP/1.1\r\n" + rest);
}

// LocateBody says where in the file the body begins and how long it is, or nothing when that is in
// doubt. A 206 needs a Content-Range that starts at the wanted offset. A 200 without one starts at
// 0, which lets the caller skip ahead.
TEST_F(HttpTextTest, OnlyABodyWhosePlaceIsCertainCountsAsData) {
    constexpr uint64_t kWanted = 100;
    const auto locate = [](const std::string& lines) {
        return LocateBody(ParseDataReply(lines + "\r\n\r\n"), kWanted);
    };

    // Range ends are inclusive, so 100-149 means 50 bytes and 100-100 means one. A Content-Length
    // that is negative or too large to hold counts as unknown and does not spoil the reply.
    const std::tuple<std::string, uint64_t, uint64_t> kAccepted[] = {
        {"HTTP/1.1 206 P\r\nContent-Range: bytes 100-149/900\r\nContent-Length: 50", 100, 50},
        {"http/1.0 206\r\ncontent-range:bytes=100-100/*\r\nTransfer-Encoding: Identity ", 100, 1},
        {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH:\t900 ", 0, 900},
        {"HTTP/1.1 200 OK\r\nContent-Range: bytes 100-149/900", 100, 50},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999", 0, BodyRange::kUnknownLength},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1", 0, BodyRange::kUnknownLength},
    };
    for (const auto& [lines, start, length] : kAccepted) {
        EXPECT_THAT(locate(lines), testing::Optional(testing::FieldsAre(start, length))) << lines;
    }
    // The start 4294967396 is 2^32 + 100 and would pass for the wanted 100 if it were cut to 32
    // bits. Other rows contradict themselves, such as a range of 50 bytes with a Content-Length of
    // 900, or name a transfer coding besides identity.
    for (const char* lines : {
             "HTTP/1.1 206 P\r\nContent-Range: bytes 0-149/900",
             "HTTP/1.1 206 P\r\nContent-Range: bytes 101-149/900",
             "HTTP/1.1 206 P\r\nContent-Range: bytes 4294967396-4294967400/*",
             "HTTP/1.1 206 P\r\nContent-Range: bytes 100-99/900",
             "HTTP/1.1 206 P\r\nContent-Range: bytes 100",
             "HTTP/1.1 206 P\r\nContent-Range: bytes 100-149/900\r\nContent-Length: 900",
             "HTTP/1.1 206 P\r\nContent-Length: 50",
             "HTTP/1.1 200 OK\r\nContent-Range: bytes 101-149/900",
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: identity",
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity, chunked",
             "HTTP/1.1 304 Not Modified",
             "HTTP/1.",
             "ICY 200 OK",
         }) {
        EXPECT_FALSE(locate(lines)) << lines;
    }
}

// The size comes from the total after the "/" in a Content-Range, or from the Content-Length of a
// plain 200. A 416 without a total still tells something: byte 100 does not exist, so the file has
// at most 100 bytes. The length in a 404 belongs to the error page and is ignored.
TEST_F(HttpTextTest, AReplyShowsTheFileSizeByItsRangeOrByItsWholeBody) {
    constexpr uint64_t kWanted = 100;
    const std::pair<std::string, std::optional<uint64_t>> kCases[] = {
        {"HTTP/1.1 206 P\r\nContent-Range: bytes 100-149/900", 900},
        {"HTTP/1.1 206 P\r\nContent-Range: bytes 0-91/92", 92},  // not the range asked for
        {"HTTP/1.1 206 P\r\nContent-Range: bytes 100-149/*", std::nullopt},
        {"HTTP/1.1 206 P\r\nContent-Length: 50", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: 92", 92},
        {"HTTP/1.1 200 OK\r\nContent-Length: 92\r\nContent-Range: bytes 100-149/*", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: 92\r\nTransfer-Encoding: chunked", std::nullopt},
        {"HTTP/1.1 200 OK", std::nullopt},
        {"HTTP/1.1 416 Range Not Satisfiable", kWanted},
        {"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */92", 92},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 92", std::nullopt},
    };
    for (const auto& [lines, size] : kCases) {
        EXPECT_EQ(ShownFileSize(ParseDataReply(lines + "\r\n\r\n"), kWanted), size) << lines;
    }
}

TEST_F(HttpTextTest, NoLineIsCutAndNoPartOfOneIsALineOfItsOwn) {
    // If long lines were read in pieces, the tail of this one could come out as a Location line of
    // its own.
    const std::string longLine = std::string(300, 'x') + "Location: /hidden";
    const std::string header = longLine + "\r\nsecond\r\nunfinished\r";
    std::string_view rest = header;
    EXPECT_EQ(ReadLine(rest), longLine);
    EXPECT_EQ(ReadLine(rest), "second");
    // A lone "\r" does not end a line, so the unfinished rest is not handed out.
    EXPECT_EQ(ReadLine(rest), std::nullopt);
}

TEST_F(HttpTextTest, ALocationIsTakenWholeOrNotAtAll) {
    // 511 characters, the longest location that is accepted. One more gives an empty location,
    // since a shortened address would lead somewhere else.
    const std::string longest = "/" + std::string(510, 'l');
    // Runs both parsers on the same header and demands that they agree. The result is a string of
    // its own because `header` ends with the call.
    const auto location = [](const std::string& value) {
        const std::string header = "HTTP/1.1 302 Found\r\nLocation: " + value + "\r\n\r\n";
        const DataReply data = ParseDataReply(header);
        const std::optional<std::string_view> info = ParseInfoReply(header).location;
        EXPECT_EQ(info.value_or(""), data.location);
        return std::string(data.location);
    };
    EXPECT_EQ(location(longest), longest);
    EXPECT_EQ(location(longest + 'l'), "");
    // However many blanks stand after the colon.
    for (const char* line : {"Location:/x", "location:   /x"}) {
        const std::string header = "HTTP/1.1 302 Found\r\n" + std::string(line) + "\r\n\r\n";
        EXPECT_EQ(ParseDataReply(header).location, "/x") << line;
        EXPECT_EQ(ParseInfoReply(header).location.value_or(""), "/x") << line;
    }
}

TEST_F(HttpTextTest, AHeaderValueIsReadWithoutTheBlanksAndTabsAroundIt) {
    const auto reply = [](std::string_view lines) {
        return "HTTP/1.1 302 Found\r\n" + std::string(lines) + "\r\n\r\n";
    };
    for (const char* line : {"Location:\t/x", "LOCATION: \t /x \t", "location:/x\t"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(ParseDataReply(reply(line)).location, "/x");
        EXPECT_EQ(ParseInfoReply(reply(line)).location, "/x");
    }
    // One that names nothing is no Location: followed, it would lead to the folder of the URL in use.
    for (const char* line : {"Location:", "Location: \t "}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(ParseDataReply(reply(line)).location, "");
        EXPECT_EQ(ParseInfoReply(reply(line)).location, std::nullopt);
    }

    // ReadCookie moves `lines` forward and returns the text before the first ";", trimmed. The
    // second line has nothing but a tab there, so it is skipped and the next call already gives
    // "c=3".
    std::string_view lines = "Set-Cookie:\ta=1\t; Path=/\r\nSET-COOKIE: \t;b=2\r\nset-cookie:  c=3 \t\r\n";
    EXPECT_EQ(ReadCookie(lines), "a=1");
    EXPECT_EQ(ReadCookie(lines), "c=3");
    EXPECT_EQ(ReadCookie(lines), std::nullopt);

    const DataReply data = ParseDataReply(
        "HTTP/1.1 206 P\r\ncontent-length:\t50\t\r\nCONTENT-RANGE:\tbytes 100-149/900\t\r\n"
        "Transfer-Encoding:\tidentity\t\r\n\r\n");
    EXPECT_EQ(data.contentLength, 50u);
    EXPECT_THAT(data.contentRange, testing::Optional(testing::FieldsAre(100u, 50u)));
    // The tabs around "identity" must go before the comparison, or the value would pass for an
    // unknown coding and the body would be refused.
    EXPECT_FALSE(data.hasTransferCoding);
    EXPECT_EQ(ParseInfoReply("HTTP/1.1 200 OK\r\nContent-Length:\t7\t\r\n\r\n").length, 7);
}

// PutCookie writes the whole set of lines to `text`, with a cookie of the same name replaced where
// it stood. The name ends at the first "=", without the blanks before it, so "a=2=3" replaces "a
// =1". An empty value is stored like any other and does not delete the cookie.
TEST_F(HttpTextTest, ACookieTakesThePlaceOfTheOneOfItsName) {
    const struct {
        std::string_view lines;
        std::string_view cookie;
        std::string_view result;
    } kCases[] = {
        {"", "a=1", "Cookie: a=1\r\n"},
        {"Cookie: a=1\r\nCookie: b=2\r\n", "a=3", "Cookie: a=3\r\nCookie: b=2\r\n"},
        {"Cookie: a=1\r\nCookie: b=2\r\n", "b=", "Cookie: a=1\r\nCookie: b=\r\n"},
        {"Cookie: a =1\r\n", "a=2=3", "Cookie: a=2=3\r\n"},
        {"Cookie: a\r\n", "b", "Cookie: a\r\nCookie: b\r\n"},
        // Names differ in case, and one may begin another.
        {"Cookie: a=1\r\n", "A=2", "Cookie: a=1\r\nCookie: A=2\r\n"},
        {"Cookie: ab=1\r\n", "a=2", "Cookie: ab=1\r\nCookie: a=2\r\n"},
    };
    for (const auto& [lines, cookie, result] : kCases) {
        SCOPED_TRACE(cookie);
        EXPECT_TRUE(PutCookie(lines, cookie, text));
        EXPECT_EQ(text.View(), result);
    }
}

TEST_F(HttpTextTest, CookiesAreHiddenHoweverTheHeaderEnds) {
    // The secret part runs up to "\r\n" or the end of the text. A bare "\n" does not end it, so
    // both halves of "sec\nret" vanish, as does a value cut off in the middle.
    const std::string_view kCases[][2] = {
        {"GET /\r\nCookie: secret\r\nCookie: secret\r\nA: b\r\n", "GET /\r\nCookie: \r\nCookie: \r\nA: b\r\n"},
        {"HTTP/1.1 200\r\nsEt-CooKie:secret; Path=/\r\nA: b\r\n\r", "HTTP/1.1 200\r\nsEt-CooKie:\r\nA: b\r\n\r"},
        {"HTTP/1.1 200\r\nSet-Cookie: secr", "HTTP/1.1 200\r\nSet-Cookie:"},
        {"HTTP/1.1 200\nSet-Cookie: sec\nret\r\nA", "HTTP/1.1 200\nSet-Cookie:\r\nA"},
    };
    for (const auto& [header, shown] : kCases) EXPECT_EQ(LoggableHeader(allocator, header).Text(), shown);
}

}  // namespace
}  // namespace FileSystem::Http
