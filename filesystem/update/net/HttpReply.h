// Reading reply headers, as pure functions. A text may hold any bytes, and what is returned points into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "filesystem/support/String.h"

namespace FileSystem::Http {

// The position of the last byte of the first blank line, or 0.
size_t FindHeaderEnd(std::string_view text);

// Removes the first line and gives it whole. What no CR LF ends is not a line.
std::optional<std::string_view> ReadLine(std::string_view& header);

// The part of the remote file that a body holds.
struct BodyRange {
    // Only the end of the connection ends such a body.
    static constexpr uint64_t kUnknownLength = UINT64_MAX;

    uint64_t start = 0;
    uint64_t length = kUnknownLength;
};

// The reply to a request for a file's bytes.
struct DataReply {
    int status = -1;
    std::string_view location;  // as in InfoReply, empty for none
    std::optional<uint64_t> contentLength;
    std::optional<BodyRange> contentRange;
    std::optional<uint64_t> completeLength;  // of the whole file, as a Content-Range gives it
    bool hasTransferCoding = false;
};

DataReply ParseDataReply(std::string_view header);

// Nothing unless the body is plain bytes of the file, beginning at `wanted` or, as a whole file does, before it.
std::optional<BodyRange> LocateBody(const DataReply& reply, uint64_t wanted);

// How many bytes the file has at the most, where a reply to a request from `wanted` on shows it: the total of a range,
// the length of a whole file, or `wanted` itself for a range that the file does not reach.
std::optional<uint64_t> ShownFileSize(const DataReply& reply, uint64_t wanted);

// The reply to a question about a file.
struct InfoReply {
    static constexpr int kMaxLengthCharacters = 25;

    std::optional<int> status;
    std::optional<std::string_view> location;  // of 1 to 511 characters: another is not taken
    std::optional<int32_t> length;
    int lengthCharacters = 0;  // no line is read after one with too many
};

InfoReply ParseInfoReply(std::string_view header);

// Removes the lines up to the next that sets a cookie, and gives the cookie without its attributes. An empty one is
// passed over, and so is one with a control character: it could add lines to a request.
std::optional<std::string_view> ReadCookie(std::string_view& header);

// A request or a reply, perhaps unfinished, in the form that may be logged: without the values of its cookies, and
// only as much of it as leaves room in a log line for the rest.
class LoggableHeader {
public:
    static constexpr size_t kMaxLength = 2048;

    LoggableHeader(IMemoryAllocator& allocator, std::string_view header);
    const char* Text() const { return m_text.Text(); }

private:
    String<kMaxLength + 1> m_text;
};

}  // namespace FileSystem::Http
