#include "runner/LogFile.h"

#include <cstdio>
#include <string_view>

#include "runner/Text.h"

namespace {

constexpr const char* kLevelNames[] = {"INF", "WAR", "ERR"};

std::string Prefix(const char* levelName) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char prefix[64];
    std::snprintf(prefix, sizeof(prefix), "%04u/%02u/%02u-%02u:%02u:%02u<%s>%s", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, levelName, ": ");
    return prefix;
}

std::string_view WithoutLineEnd(std::string_view text) {
    for (const std::string_view end : {"\r\n", "\n\r", "\r", "\n"}) {
        if (text.ends_with(end)) return text.substr(0, text.size() - end.size());
    }
    return text;
}

}  // namespace

bool LogFile::Log(int level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const bool written = LogList(level, format, arguments);
    va_end(arguments);
    return written;
}

bool LogFile::LogList(int level, const char* format, va_list arguments) {
    if (level < kLogInformation || level > kLogError || !format) return false;
    char message[kLongestMessage + 1];
    const int length = std::vsnprintf(message, sizeof(message), format, arguments);
    if (length < 0 || length > kLongestMessage) return false;
    Append(Prefix(kLevelNames[level]).append(WithoutLineEnd(message)).append("\r\n"));
    return true;
}

void LogFile::Close() {
    const std::lock_guard lock(m_lock);
    m_file.reset();
    m_closed = true;
}

void LogFile::Append(const std::string& line) {
    const std::lock_guard lock(m_lock);
    if (!m_file && !m_closed) m_file = Open();
    if (!m_file) return;

    // Other instances write to the same file, so each line goes wherever its end is by then.
    OVERLAPPED atEnd = {};
    atEnd.Offset = atEnd.OffsetHigh = MAXDWORD;
    DWORD written = 0;
    WriteFile(m_file.get(), line.data(), line.size(), &written, &atEnd);
}

ScopedHandle LogFile::Open() const {
    const std::optional<ProductFolder> folder = m_folders.GetProductFolder("kovplayer");
    if (!folder) return nullptr;
    const std::wstring path = AnsiToWide(folder->path);
    m_folders.CreateDirectories(path);
    return OpenFileHandle((path + L"kovplayer3.log").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          m_disposition);
}
