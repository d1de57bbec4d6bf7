// Time. Every time-out and pause is measured by this clock, never by counting sleeps: on Windows a sleep of
// 1 ms usually lasts 15.
#pragma once

#include <cstdint>

namespace FileSystem::Clock {

// The sleep between two looks of a thread that waits for something.
inline constexpr uint32_t kPollMilliseconds = 1;

// Milliseconds since some moment in the past; never goes back.
uint64_t Now();

void Sleep(uint32_t milliseconds);

class Deadline {
public:
    explicit Deadline(uint32_t milliseconds) : m_end(Now() + milliseconds) {}
    bool HasPassed() const { return Now() >= m_end; }

private:
    uint64_t m_end;
};

// For tests, which cross time-outs and retries without waiting them out. Both act on the whole process.
void Advance(uint32_t milliseconds);
void SkipPauses(bool skip);

namespace Detail {
uint64_t SystemMilliseconds();
bool ArePausesSkipped();
}  // namespace Detail

// The wait before a retry. Ends early, with false, once `isStopped()` holds. Between two looks it calls `wait`.
template <class Predicate, class Wait = void (*)()>
bool Pause(
    uint32_t milliseconds, Predicate isStopped, Wait wait = [] { Sleep(kPollMilliseconds); }) {
    const Deadline end(milliseconds);
    while (!isStopped()) {
        if (end.HasPassed() || Detail::ArePausesSkipped()) return true;
        wait();
    }
    return false;
}

}  // namespace FileSystem::Clock
