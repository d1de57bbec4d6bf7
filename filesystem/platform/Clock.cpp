#include "filesystem/platform/Clock.h"

#include <atomic>

namespace FileSystem::Clock {
namespace {

std::atomic<uint64_t> g_advance = 0;
std::atomic<bool> g_skipPauses = false;

}  // namespace

uint64_t Now() {
    return Detail::SystemMilliseconds() + g_advance;
}

void Advance(uint32_t milliseconds) {
    g_advance += milliseconds;
}

void SkipPauses(bool skip) {
    g_skipPauses = skip;
}

bool Detail::ArePausesSkipped() {
    return g_skipPauses;
}

}  // namespace FileSystem::Clock
