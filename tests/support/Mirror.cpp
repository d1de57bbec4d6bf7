/*
 * Serves the files of a folder over HTTP and lets a test disturb the replies. Each connection runs
 * a loop of ReceiveHttpRequest and Answer; Answer gets the bytes from Load, works out the range
 * and sends them through SendBody. The test's thread changes the tamperer, the stalls and the
 * range switch while connections are being served, so these and the list of requests are used
 * under m_lock. The lock is not held while a reply is sent or stalled, so Resume can get in.
 */
#include "tests/support/Mirror.h"

#include <algorithm>

#include "filesystem/platform/Clock.h"
#include "tests/support/Files.h"

namespace Testing {
namespace {

std::string Between(const std::string& text, std::string_view before, std::string_view after) {
    size_t start = text.find(before);
    if (start == std::string::npos) return "";
    start += before.size();
    // When `after` is missing, find gives npos, and the count is then large enough for substr to
    // take all the rest.
    return text.substr(start, text.find(after, start) - start);
}

std::string ReplyHeader(std::string_view status, size_t length) {
    // Leaves out the blank line that ends a header, so that Answer can still add Content-Range.
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: " + std::to_string(length) + "\r\n";
}

}  // namespace

Mirror::Mirror(std::string folder)
    : m_folder(std::move(folder)), m_server([this](Peer& peer) {
          while (const std::optional<std::string> request = peer.ReceiveHttpRequest()) {
              if (!Answer(peer, *request)) return;
          }
      }) {}

void Mirror::Tamper(Tamperer tamperer) {
    std::lock_guard lock(m_lock);
    m_tamperer = std::move(tamperer);
}

void Mirror::IgnoreRanges(bool ignores) {
    std::lock_guard lock(m_lock);
    m_ignoresRanges = ignores;
}

void Mirror::StallAt(const std::string& download, size_t offset) {
    std::lock_guard lock(m_lock);
    m_stalls[download] = offset;
}

void Mirror::Resume() {
    std::lock_guard lock(m_lock);
    m_stalls.clear();
}

std::vector<std::string> Mirror::Downloads() const {
    std::lock_guard lock(m_lock);
    std::vector<std::string> downloads;
    for (const Request& request : m_requests) downloads.push_back(request.download);
    return downloads;
}

std::vector<std::string> Mirror::Ranges(const std::string& download) const {
    std::lock_guard lock(m_lock);
    std::vector<std::string> ranges;
    for (const Request& request : m_requests) {
        if (request.download == download) ranges.push_back(request.range);
    }
    return ranges;
}

bool Mirror::Answer(Peer& peer, const std::string& text) {
    const Request request = {Between(text, " /", " "), Between(text, "Range: bytes=", "\r\n")};
    const bool isGet = text.starts_with("GET");
    const std::optional<std::string> bytes = Load(request, isGet);
    if (!bytes) return peer.Send(ReplyHeader("404 Not Found", 0) + "\r\n");

    size_t first = 0;
    size_t end = bytes->size();
    std::string header = ReplyHeader("200 OK", end);
    bool takesRange = !request.range.empty();
    {
        std::lock_guard lock(m_lock);
        takesRange &= !m_ignoresRanges;
    }
    if (takesRange) {
        // stoul stops at the dash. For "0-99" of a 50-byte download, first is 0 and end is min(50,
        // 100) = 50, so the reply says "bytes 0-49/50". "100-" has no last byte and keeps the end
        // of the download.
        first = std::stoul(request.range);
        const std::string last = request.range.substr(request.range.find('-') + 1);
        if (!last.empty()) end = std::min<size_t>(end, std::stoul(last) + 1);
        if (first >= end) return peer.Send(ReplyHeader("416 Range Not Satisfiable", 0) + "\r\n");
        header = ReplyHeader("206 Partial Content", end - first) + "Content-Range: bytes " + std::to_string(first) +
                 '-' + std::to_string(end - 1) + '/' + std::to_string(bytes->size()) + "\r\n";
    }
    if (!peer.Send(header + "\r\n")) return false;
    if (!isGet) return true;
    // Closing after the last byte tells a client that expects more, and does not leave it to its time-out.
    const bool keepsConnection = takesRange && request.range.ends_with('-' + std::to_string(end - 1));
    return SendBody(peer, request.download, *bytes, first, end) && keepsConnection;
}

std::optional<std::string> Mirror::Load(const Request& request, bool isGet) {
    std::optional<std::string> bytes = LoadFile(m_folder + '/' + request.download);
    if (!isGet) return bytes;
    std::lock_guard lock(m_lock);
    m_requests.push_back(request);
    // Called under m_lock, so a tamperer that calls a locking method of this Mirror would
    // deadlock. The request is already noted, even if the file is missing.
    if (m_tamperer) m_tamperer(request, bytes);
    return bytes;
}

bool Mirror::SendBody(Peer& peer, const std::string& download, std::string_view bytes, size_t first, size_t end) const {
    while (first < end) {
        size_t stop = end;
        {
            std::lock_guard lock(m_lock);
            const auto stall = m_stalls.find(download);
            // Offsets count from the start of the download, not of the range. With a stall at 10
            // and a range from 0, bytes 0 to 9 go out, and then stop equals first until the stall
            // moves or is cleared. A range that starts after 10 is not held up.
            if (stall != m_stalls.end() && stall->second >= first) stop = std::min(end, stall->second);
        }
        if (stop == first) {
            // Nothing here looks at the peer or at an interruption, which is why ~Mirror calls
            // Resume before its server is destroyed.
            FileSystem::Clock::Sleep(FileSystem::Clock::kPollMilliseconds);
        } else if (!peer.Send(bytes.substr(first, stop - first))) {
            return false;
        }
        first = stop;
    }
    return true;
}

}  // namespace Testing
