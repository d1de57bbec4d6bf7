#include "filesystem/support/Thread.h"

namespace FileSystem {

bool Thread::Start(void (*proc)(void*), void* argument) {
    MutexLock lock(m_lock);
    if (m_handle || !proc) return false;
    m_start = {proc, argument};
    m_handle = Platform::StartThread(m_start);
    return m_handle.has_value();
}

void Thread::Wait() {
    MutexLock lock(m_lock);
    if (m_handle) Platform::JoinThread(*m_handle);
    m_handle.reset();
}

}  // namespace FileSystem
