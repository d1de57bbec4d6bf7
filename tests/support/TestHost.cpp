/*
 * Gives tests an allocator that can fail on demand and catches leaks, a log that can be searched,
 * and helpers for reading and waiting. The allocator and the log guard their state with a lock, so
 * several threads may use them at once.
 */
#include "tests/support/TestHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "filesystem/platform/Clock.h"

namespace Testing {
namespace {

[[noreturn]] void Abort(const char* fault, const char* function) {
    std::fprintf(stderr, "TrackingAllocator: %s %s\n", fault, function);
    // abort() need not flush open streams, so the message and other output could be lost.
    std::fflush(nullptr);
    std::abort();
}

}  // namespace

TrackingAllocator::~TrackingAllocator() {
    // Names the requester of one block that is still held. No lock is taken, so other threads must
    // be done with the allocator.
    if (!m_blocks.empty()) Abort("leaked a block of", m_blocks.begin()->second.function);
}

void* TrackingAllocator::Alloc(uint32_t size, const char* function, int /*line*/) {
    std::lock_guard lock(m_lock);
    m_requesters.insert(function);
    // The request is counted before it can be refused, so refused ones move the count as well.
    if (++m_requests == m_failingRequest || size > kLargestBlock || function == m_failingRequester) return nullptr;
    void* pointer = std::malloc(size);
    if (!pointer) return nullptr;
    m_blocks[pointer] = {size, function};
    m_liveBytes += size;
    m_peakBytes = std::max(m_peakBytes, m_liveBytes);
    return pointer;
}

void TrackingAllocator::Free(void* pointer) {
    std::lock_guard lock(m_lock);
    const auto block = m_blocks.find(pointer);
    // This also catches a second free of the same block, and null, which is never recorded.
    if (block == m_blocks.end()) Abort("was given a block that is not its own", "");
    m_liveBytes -= block->second.size;
    m_blocks.erase(block);
    std::free(pointer);
}

void TrackingAllocator::FailRequest(uint64_t n) {
    std::lock_guard lock(m_lock);
    // Counts from now: after 5 requests, an n of 2 fails the 7th, and later ones are served again.
    m_failingRequest = m_requests + n;
}

void TrackingAllocator::FailRequestsBy(std::string_view function) {
    std::lock_guard lock(m_lock);
    m_failingRequester = function;
}

bool TrackingAllocator::HasFailed() const {
    std::lock_guard lock(m_lock);
    // Tells only of FailRequest; refusals by size or by requester do not show here.
    return m_failingRequest != 0 && m_requests >= m_failingRequest;
}

uint64_t TrackingAllocator::LiveBlocks() const {
    std::lock_guard lock(m_lock);
    return m_blocks.size();
}

uint64_t TrackingAllocator::LiveBytes() const {
    std::lock_guard lock(m_lock);
    return m_liveBytes;
}

uint64_t TrackingAllocator::PeakBytes() const {
    std::lock_guard lock(m_lock);
    return m_peakBytes;
}

bool TrackingAllocator::WasAskedBy(std::string_view function) const {
    std::lock_guard lock(m_lock);
    return m_requesters.contains(function);
}

void CapturedLog::Write(int level, const char* text) {
    std::lock_guard lock(m_lock);
    m_lines.push_back(std::to_string(level) + ": " + text);
}

std::vector<std::string> CapturedLog::Lines() const {
    std::lock_guard lock(m_lock);
    return m_lines;
}

std::string CapturedLog::Text() const {
    // Works on the copy from Lines(), which takes the lock itself.
    std::string text;
    for (const std::string& line : Lines()) text += line + '\n';
    return text;
}

size_t CapturedLog::Count(std::string_view part) const {
    std::lock_guard lock(m_lock);
    // Counts lines, so a part that occurs twice in one line counts once.
    return std::count_if(m_lines.begin(), m_lines.end(),
                         [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::optional<std::string> ReadToEnd(FileSystem::IReadFile& file) {
    std::string content;
    char piece[1 << 16];
    while (const uint32_t count = file.Read(piece, sizeof piece)) content.append(piece, count);
    // A read of 0 bytes may be the end or a failure. On failure the pieces read so far are
    // dropped.
    if (!file.IsLoaded()) return std::nullopt;
    return content;
}

bool WaitUntil(const std::function<bool()>& condition) {
    // Not the file system's clock, which a test may be advancing.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The condition is tried before the time is checked, so it is asked at least once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        FileSystem::Clock::Sleep(1);
    }
    return true;
}

SkippedPauses::SkippedPauses() {
    FileSystem::Clock::SkipPauses(true);
}

// Turns pauses back on even when a test leaves its scope early.
SkippedPauses::~SkippedPauses() {
    FileSystem::Clock::SkipPauses(false);
}

}  // namespace Testing
