// What a fuzz target defines, and what all of them use. Each target is a program of its own:
//
//     build/fuzz/tests/fuzz/fuzz_package FINDING     repeats a finding
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filesystem/support/Bytes.h"
#include "tests/support/TestHost.h"

namespace Fuzz {

// ---- Defined by each target ----

// What the fuzzer starts from: sound inputs, and those that have shown a fault.
std::vector<std::string> Seeds();
void Run(std::string_view input);

// ---- For all targets ----

// A broken promise is a finding like any crash.
void Require(bool holds, const char* promise);

// Reads every byte, so that the sanitizer sees a range that is not wholly there.
void Touch(std::string_view bytes);

// An input may begin with options, which steer the target and are mutated like the rest.
template <FileSystem::Stored Options>
std::string WithOptions(const Options& options, std::string_view bytes) {
    return std::string(FileSystem::AsText(FileSystem::BytesOf(options))).append(bytes);
}

template <FileSystem::Stored Options>
bool TakeOptions(std::string_view& input, Options& options) {
    if (!FileSystem::ByteReader(FileSystem::AsBytes(input)).Read(options)) return false;
    input.remove_prefix(sizeof options);
    return true;
}

// Finds leaks, and refuses the large blocks that made-up sizes ask for: the sanitizer takes long to prepare one.
class SmallAllocator final : public FileSystem::IMemoryAllocator {
public:
    void* Alloc(uint32_t size, const char* function, int line) override {
        return size <= kLargestBlock ? m_tracked.Alloc(size, function, line) : nullptr;
    }
    void Free(void* pointer) override { m_tracked.Free(pointer); }

private:
    static constexpr uint32_t kLargestBlock = 8 << 20;

    Testing::TrackingAllocator m_tracked;
};

// Has every line formatted, and keeps none.
class DiscardingLog final : public FileSystem::ILogSystem {
public:
    void Write(int /*level*/, const char* text) override { Touch(text); }
};

// Declare it before whatever uses it.
struct Host {
    Host() { logManager.SetSink(&log); }

    SmallAllocator allocator;
    DiscardingLog log;
    FileSystem::LogManager logManager;
    FileSystem::Owner owner = {allocator, logManager};
};

// Looks far more often than Testing::WaitUntil, and never gives up: the fuzzer reports a hang.
void Await(const std::function<bool()>& condition);

}  // namespace Fuzz
