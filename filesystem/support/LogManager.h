#pragma once

#include <atomic>

#include "filesystem/IFileSystem.h"
#include "filesystem/platform/Mutex.h"

// The runtime library that MinGW links follows the standard, which Windows' own "printf" archetype does not.
#ifdef __clang__
#define PRINTF_LIKE(format, arguments) __attribute__((__format__(printf, format, arguments)))
#else
#define PRINTF_LIKE(format, arguments) __attribute__((__format__(gnu_printf, format, arguments)))
#endif

namespace FileSystem {

// Formats the file system's messages and hands them to the host, one at a time. Any thread may log with any
// lock held.
class LogManager {
public:
    static constexpr int kMaxMessageLength = 4095;

    LogManager() = default;
    ~LogManager();

    // Null silences the log.
    void SetSink(ILogSystem* sink);

    // False when there is no sink, or when the message is too long: it is dropped whole, never cut.
    bool Log(LogLevel level, const char* format, ...) PRINTF_LIKE(3, 4);

private:
    Mutex m_lock;  // serialises the calls into the sink
    std::atomic<ILogSystem*> m_sink = nullptr;
};

}  // namespace FileSystem
