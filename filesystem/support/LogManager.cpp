/*
 * Formats each message on the caller's stack before taking the lock, so that m_lock is held only
 * while the sink writes.
 */
#include "filesystem/support/LogManager.h"

#include <cstdarg>
#include <cstdio>

namespace FileSystem {

LogManager::~LogManager() {
    Log(kLogInformation, "Exit Log System.");
}

void LogManager::SetSink(ILogSystem* sink) {
    m_sink = sink;
}

bool LogManager::Log(LogLevel level, const char* format, ...) {
    // Read once, so that a SetSink on another thread cannot put null between the test and the
    // call.
    ILogSystem* sink = m_sink;
    if (!sink) return false;

    char message[kMaxMessageLength + 1];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    if (length < 0 || length > kMaxMessageLength) return false;

    MutexLock lock(m_lock);
    sink->Write(level, message);
    return true;
}

}  // namespace FileSystem
