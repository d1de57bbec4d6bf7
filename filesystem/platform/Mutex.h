// Locks and wake-ups between the threads of one process.
#pragma once

#include <cstdint>

#ifndef _WIN32
#include <pthread.h>
#endif

// Clang checks these in the native builds.
#ifdef __clang__
#define THREAD_SAFETY(attribute) __attribute__((attribute))
#else
#define THREAD_SAFETY(attribute)
#endif
#define GUARDED_BY(mutex) THREAD_SAFETY(guarded_by(mutex))
#define REQUIRES(mutex) THREAD_SAFETY(requires_capability(mutex))
#define EXCLUDES(mutex) THREAD_SAFETY(locks_excluded(mutex))

namespace FileSystem {

// Not recursive.
class THREAD_SAFETY(capability("mutex")) Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    ~Mutex();

    void Lock() THREAD_SAFETY(acquire_capability()) THREAD_SAFETY(no_thread_safety_analysis);
    void Unlock() THREAD_SAFETY(release_capability()) THREAD_SAFETY(no_thread_safety_analysis);

private:
    friend class Signal;
#ifdef _WIN32
    void* m_native = nullptr;  // SRWLOCK
#else
    pthread_mutex_t m_native = PTHREAD_MUTEX_INITIALIZER;
#endif
};

class THREAD_SAFETY(scoped_lockable) MutexLock {
public:
    explicit MutexLock(Mutex& mutex) THREAD_SAFETY(acquire_capability(mutex)) : m_mutex(mutex) { mutex.Lock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    ~MutexLock() THREAD_SAFETY(release_capability()) { m_mutex.Unlock(); }

private:
    Mutex& m_mutex;
};

// Cuts one polling thread's sleep short. Notify may be called with any lock held.
class Signal {
public:
    Signal() = default;
    ~Signal();

    // Ends the current wait, or else the next one.
    void Notify();
    // Returns after `milliseconds` at the latest, and may return earlier for no reason.
    void Wait(uint32_t milliseconds);

private:
    Mutex m_lock;
    bool m_notified GUARDED_BY(m_lock) = false;
#ifdef _WIN32
    void* m_native = nullptr;  // CONDITION_VARIABLE
#else
    pthread_cond_t m_native = PTHREAD_COND_INITIALIZER;
#endif
};

}  // namespace FileSystem
