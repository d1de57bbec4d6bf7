#pragma once

#include "filesystem/platform/File.h"

namespace FileSystem {

// The only guard between processes: an exclusive lock on a package's first four bytes, held until Unlock or
// destruction. A descriptor of -1, from a host's mapping that needs no lock, locks trivially.
class FileLock {
public:
    explicit FileLock(int descriptor) : m_descriptor(descriptor) {}
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { Unlock(); }

    // Waits for other holders without a time-out.
    bool Lock() {
        m_locked = m_descriptor == kNoDescriptor || Platform::LockDescriptor(m_descriptor);
        return m_locked;
    }

    bool Unlock() {
        if (!m_locked) return false;
        m_locked = m_descriptor != kNoDescriptor && !Platform::UnlockDescriptor(m_descriptor);
        return !m_locked;
    }

private:
    static constexpr int kNoDescriptor = -1;

    const int m_descriptor;
    bool m_locked = false;
};

}  // namespace FileSystem
