// What a downloader is told: its list of base URLs, and then the reply to each of its requests.
#include <algorithm>
#include <atomic>

#include "filesystem/update/net/HttpDownloader.h"
#include "filesystem/update/net/HttpText.h"
#include "tests/fuzz/MemoryNetwork.h"
#include "tests/fuzz/Target.h"

namespace Fuzz {

using namespace FileSystem;

namespace {

struct Options {
    uint8_t first = 0;
    uint8_t count = 10;
    uint8_t noRange = false;
    // Any other value is the most bytes that one receive gives.
    uint8_t pieceSize = 0;  // 0 for as much as there is
    // Taken modulo 3, so 0 is a close, 1 a reset and 2 silence, and 5 is silence again.
    uint8_t ending = 0;
};

constexpr std::string_view kSeparator = "~~";

// Cuts the text at the first `end` and drops that too: "ab~~c" gives "ab" and leaves "c". Without
// an `end` all of the text is taken, and the min keeps the removal from running past it.
std::string_view TakeUntil(std::string_view& text, std::string_view end) {
    const std::string_view taken = text.substr(0, text.find(end));
    text.remove_prefix(std::min(taken.size() + end.size(), text.size()));
    return taken;
}

// No URL and no cookie may add a line or a word of its own, and no server can make the cookies grow without end.
void CheckRequest(std::string_view request) {
    // A line break smuggled in through a URL or a cookie could end the header early, and the first
    // blank line would then not be the last four bytes.
    Require(request.find("\r\n\r\n") + 4 == request.size(), "a request ends at its first blank line");
    // Leaves each line with one line break of its own, so that the loop below ends on an empty
    // view.
    request.remove_suffix(2);
    const std::string_view first = TakeUntil(request, "\r\n");
    Require(!Http::HasControl(first) && std::ranges::count(first, ' ') == 2, "a request line has three words");
    Require(first.substr(first.find(' ') + 1).starts_with('/'), "a request asks for a path");
    std::vector<std::string_view> cookieNames;
    size_t cookieLinesLength = 0;
    while (!request.empty()) {
        std::string_view line = TakeUntil(request, "\r\n");
        Require(!Http::HasControl(line), "a request holds no control characters");
        constexpr std::string_view kNames[] = {"User-Agent", "Accept",        "Host",       "Referer", "Cookie",
                                               "Pragma",     "Cache-Control", "Connection", "Range"};
        const std::string_view name = TakeUntil(line, ":");
        Require(std::ranges::count(kNames, name) == 1, "a request has only the client's own lines");
        if (name != "Cookie") continue;
        // Counts the line as it is sent, with its colon and line break: "Cookie: id=1" is 6 + 1 +
        // 5 + 2 = 14 bytes.
        cookieLinesLength += name.size() + 1 + line.size() + 2;
        cookieNames.push_back(Http::Trim(Http::UpTo('=', line.substr(1))));
    }
    Require(cookieLinesLength <= Http::kMaxCookieLinesLength && cookieNames.size() <= Http::kMaxCookieLines,
            "the cookies of a request stay within their bounds");
    // Sorting brings equal names together, which adjacent_find depends on.
    std::ranges::sort(cookieNames);
    Require(std::ranges::adjacent_find(cookieNames) == cookieNames.end(), "a request has one cookie of a name");
}

// The downloader gives its parsers slices of a larger buffer, in which the sanitizer would not see them stray.
void ParseAlone(std::string_view text) {
    // The vector ends exactly at the last byte, with no terminator after it, so a read of even one
    // byte too many leaves the allocation.
    const std::vector<char> copy(text.begin(), text.end());
    std::string_view alone(copy.data(), copy.size());
    SmallAllocator allocator;

    Http::Url url(allocator);
    String<128> resolved(allocator);
    url.Parse(alone);
    // Resolves the text against itself, whether or not it has parsed as a URL.
    url.Resolve(alone, resolved);

    const Http::DataReply data = Http::ParseDataReply(alone);
    // The results here and below are dropped: the calls are made for the memory that they read.
    Http::LocateBody(data, Http::FindHeaderEnd(alone));
    Http::ShownFileSize(data, Http::FindHeaderEnd(alone));
    Http::ParseInfoReply(alone);
    Touch(Http::LoggableHeader(allocator, alone).Text());
    while (const auto cookie = Http::ReadCookie(alone)) Touch(*cookie);
}

// Plays both sides of a downloader's work: it supplies the base URLs, answers each request from
// the script through the memory network, and checks what the downloader reports back.
class Conversation final : Host, IBaseUrlSource, IDownloadEventHandler {
public:
    // The script is used up from the front: the base URLs are cut off first and the replies are
    // what is left. This relies on m_baseUrls being declared before m_replies.
    Conversation(const Options& options, std::string_view script)
        : m_options(options), m_baseUrls(TakeUntil(script, kSeparator)), m_replies(script) {
        if (options.pieceSize != 0) m_network.pieceSize = options.pieceSize;
        m_network.ending = static_cast<MemoryNetwork::Ending>(options.ending % 3);
    }

    // The second task meets the connection and the cookies that the first has left.
    void Run() {
        m_downloader.Start();
        for (const char* name : {"1.pak", "2.pak"}) {
            // Both are reset before the task starts, since its events may come from then on.
            m_received = 0;
            m_hasFinished = false;
            if (!m_downloader.StartTask(*this, name, m_options.first, m_options.count, m_options.noRange & 1)) return;
            Await([&] { return m_hasFinished.load(); });
            m_downloader.CancelTask();
            // With the script used up, a second task would have no reply to read.
            if (m_replies.empty()) return;
        }
    }

private:
    std::string Answer(std::string_view request) {
        CheckRequest(request);
        // Past the end of the script each reply is empty, so the task is cancelled to keep a
        // downloader that tries again from asking on and on.
        if (m_replies.empty()) m_downloader.RequestCancel();
        return std::string(TakeUntil(m_replies, kSeparator));
    }

    bool GetBaseUrlList(StringBase& list, bool /*usableOnly*/) override { return list.Assign(m_baseUrls); }
    bool OnSpeed(const char*, float, bool, bool) override { return true; }

    // As a download does, it ends the task where the file is too short for it.
    bool OnFileSize(uint64_t size) override {
        // With first 5 and count 10 a file of 15 bytes is long enough, and one of 14 ends the
        // task. The sum is at most 510, as both are single bytes.
        if (size >= m_options.first + m_options.count) return true;
        m_downloader.RequestCancel();
        return false;
    }

    bool OnData(Bytes data) override {
        Touch(AsText(data));
        m_received += data.size();
        // The count runs over the whole task, so bytes that are delivered again after a retry
        // would show up here.
        Require(!data.empty() && m_received <= m_options.count, "a task gets no more than it has asked for");
        return true;
    }

    void OnFinish(bool ok) override {
        // A task that fails may have got any part of its bytes.
        Require(!ok || m_received == m_options.count, "a task that succeeds has got all of its bytes");
        // exchange gives the old value, so a second finish is caught. It comes last because Run
        // goes on as soon as the flag is set.
        Require(!m_hasFinished.exchange(true), "a task finishes once");
    }

    const Options m_options;
    const std::string_view m_baseUrls;
    std::string_view m_replies;
    size_t m_received = 0;
    std::atomic<bool> m_hasFinished = false;
    // Declared before the downloader, so that it is there before the first socket and still there
    // when the last one closes.
    MemoryNetwork m_network{[this](std::string_view request) { return Answer(request); }};
    HttpDownloader m_downloader{owner, *this};
};

}  // namespace

std::vector<std::string> Seeds() {
    const std::string urls = "http://a.example/x y/%41/;https://b.example:8080/;~~";
    const std::string whole = "HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n0123456789abcde~~";
    // Holds bytes 5 to 14 of the 15, which is what a task with first 5 and count 10 asks for.
    const std::string part =
        "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-14/15\r\nContent-Length: 10\r\n"
        "Transfer-Encoding: identity\r\n\r\n56789abcde~~";
    const std::string refusal = "HTTP/1.1 403 Forbidden\r\n\r\n~~";
    const std::string info = "HTTP/1.1 200 OK\r\nSet-Cookie: id=1; Path=/\r\nContent-Length: 15\r\n\r\n~~";
    const auto redirect = [](const std::string& to) { return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\n\r\n~~"; };
    return {WithOptions(Options{.noRange = true}, urls + whole + whole),
            WithOptions(Options{.first = 5, .pieceSize = 7}, urls + part + whole),
            WithOptions(Options{.first = 5}, urls + refusal + info + part),
            WithOptions(Options{}, urls + refusal + refusal + info + whole),
            WithOptions(Options{}, urls + redirect("http://c.example/f") + refusal + redirect("/f") + whole),
            WithOptions(Options{}, urls + refusal + redirect("f") + info + whole)};
}

void Run(std::string_view input) {
    Options options;
    if (!TakeOptions(input, options)) return;
    // Works on a copy of the view, so that the conversation still gets the whole script. Each pass
    // removes at least one byte, which ends the loop.
    for (std::string_view rest = input; !rest.empty();) ParseAlone(TakeUntil(rest, kSeparator));
    Conversation(options, input).Run();
}

}  // namespace Fuzz
