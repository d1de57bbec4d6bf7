// What a host gives a file system, made so that a test can look inside. All of it is thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "filesystem/IFileSystem.h"
#include "filesystem/support/Owner.h"

namespace Testing {

// Aborts, naming the requester, when a block is still out at its destruction or a stranger is freed.
class TrackingAllocator final : public FileSystem::IMemoryAllocator {
public:
    // Requests beyond this fail, as they would in a 32-bit browser.
    static constexpr uint32_t kLargestBlock = 1u << 30;

    TrackingAllocator() = default;
    ~TrackingAllocator();

    void* Alloc(uint32_t size, const char* function, int line) override;
    void Free(void* pointer) override;

    // Of the requests from now on, counted from 1, only the n-th fails.
    void FailRequest(uint64_t n);
    // Whether that request has been made.
    bool HasFailed() const;
    // Every request that this function makes fails, until another function is named; none for an empty name.
    void FailRequestsBy(std::string_view function);

    uint64_t LiveBlocks() const;
    uint64_t LiveBytes() const;
    uint64_t PeakBytes() const;
    bool WasAskedBy(std::string_view function) const;

private:
    struct Block {
        uint32_t size;
        const char* function;
    };

    mutable std::mutex m_lock;
    std::unordered_map<void*, Block> m_blocks;
    std::set<std::string_view> m_requesters;
    uint64_t m_requests = 0;
    uint64_t m_failingRequest = 0;
    std::string m_failingRequester;
    uint64_t m_liveBytes = 0;
    uint64_t m_peakBytes = 0;
};

// Keeps each line as its level's digit, a colon, a blank and the text: "2: Open package file ...".
class CapturedLog final : public FileSystem::ILogSystem {
public:
    void Write(int level, const char* text) override;

    std::vector<std::string> Lines() const;
    // All lines, for the message of a failed expectation.
    std::string Text() const;
    // The number of lines that hold `part`.
    size_t Count(std::string_view part) const;
    bool Has(std::string_view part) const { return Count(part) > 0; }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// An Owner for the rooms below the file-system object. Declare it before whatever uses it.
struct TestHost {
    TestHost() { logManager.SetSink(&log); }

    TrackingAllocator allocator;
    CapturedLog log;
    FileSystem::LogManager logManager;
    FileSystem::Owner owner = {allocator, logManager};
};

// Everything that the file gives from where it stands, or nothing when it fails to load. In pieces, as a file may say
// that it holds more than it can give.
std::optional<std::string> ReadToEnd(FileSystem::IReadFile& file);

// Polls until the condition holds. False after a time so long that only a hang reaches it.
bool WaitUntil(const std::function<bool()>& condition);

// While one lives, the waits between retries take no time.
class SkippedPauses {
public:
    SkippedPauses();
    SkippedPauses(const SkippedPauses&) = delete;
    SkippedPauses& operator=(const SkippedPauses&) = delete;
    ~SkippedPauses();
};

}  // namespace Testing
