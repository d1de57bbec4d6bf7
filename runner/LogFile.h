// The plug-in's log, kovplayer3.log in the product folder "kovplayer". Any thread may write to it.
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

#include "filesystem/IFileSystem.h"
#include "runner/ProductFolders.h"
#include "runner/Scoped.h"

using FileSystem::kLogError;
using FileSystem::kLogInformation;
using FileSystem::kLogWarning;

class LogFile {
public:
    static constexpr int kLongestMessage = 4092;

    // The first line opens the file and empties it.
    explicit LogFile(const ProductFolders& folders) : m_folders(folders) {}

    // `level` is a FileSystem::LogLevel. False for any other level and for a message that is too long: both drop
    // the line. Trouble with the file is not reported.
    [[gnu::format(gnu_printf, 3, 4)]] bool Log(int level, const char* format, ...);
    [[gnu::format(gnu_printf, 3, 0)]] bool LogList(int level, const char* format, va_list arguments);

    // Makes the first line go after those that the file has. Before any other thread writes.
    void KeepEarlierLines() { m_disposition = OPEN_ALWAYS; }
    // For good: a later line would empty the file again.
    void Close();

private:
    void Append(const std::string& line);
    ScopedHandle Open() const;

    const ProductFolders& m_folders;
    DWORD m_disposition = CREATE_ALWAYS;

    std::mutex m_lock;  // guards the two below; the innermost lock of the system
    ScopedHandle m_file;
    bool m_closed = false;
};
