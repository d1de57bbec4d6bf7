#pragma once

#include <optional>

#include "filesystem/platform/Mutex.h"
#include "filesystem/platform/NativeThread.h"

namespace FileSystem {

// One worker thread at a time. It has no stop flag: the holder sets its own and then calls Wait.
class Thread {
public:
    Thread() = default;
    ~Thread() { Wait(); }

    // False when the system refuses, or while an earlier thread has not been waited for.
    bool Start(void (*proc)(void*), void* argument);

    // Start<&Worker::Run>(*this) runs a member function.
    template <auto kMember, class Holder>
    bool Start(Holder& holder) {
        return Start([](void* argument) { (static_cast<Holder*>(argument)->*kMember)(); }, &holder);
    }

    // Waits for the thread's end without a time-out; returns at once when there is none.
    void Wait();

private:
    Mutex m_lock;  // never taken by the worker
    std::optional<Platform::ThreadHandle> m_handle GUARDED_BY(m_lock);
    Platform::ThreadStart m_start GUARDED_BY(m_lock);
};

}  // namespace FileSystem
