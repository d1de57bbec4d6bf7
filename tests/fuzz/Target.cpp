/*
 * Connects a target to libFuzzer and holds the helpers that the targets share. At start-up it can
 * write the target's seeds as files, and it turns off the clock's pauses for all later runs; each
 * input then goes to the target's Run. A broken promise aborts the process, which the fuzzer
 * records as a crash.
 */
#include "tests/fuzz/Target.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "filesystem/codec/Checksum.h"
#include "filesystem/platform/Clock.h"
#include "tests/support/Files.h"

namespace Fuzz {

void Require(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "ERROR: broken promise: %s\n", promise);
    std::abort();
}

void Touch(std::string_view bytes) {
    // Copying reads every byte of the view, so a sanitizer sees one that points outside its
    // memory.
    const std::string copy(bytes);
    FileSystem::Crc32(FileSystem::AsBytes(copy));
}

void Await(const std::function<bool()>& condition) {
    while (!condition()) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

}  // namespace Fuzz

// "--seeds=FOLDER" writes the seeds there. libFuzzer passes over the arguments that begin with two dashes.
extern "C" int LLVMFuzzerInitialize(int* argumentCount, char*** arguments) {
    constexpr std::string_view kOption = "--seeds=";
    for (const std::string_view argument : std::span(*arguments, *argumentCount)) {
        if (!argument.starts_with(kOption)) continue;
        const std::string prefix = std::string(argument.substr(kOption.size())) + "/seed-";
        // Counted up before use, so the first file is seed-1. The folder has to exist unless
        // SaveFile makes it.
        int number = 0;
        for (const std::string& seed : Fuzz::Seeds()) Testing::SaveFile(prefix + std::to_string(++number), seed);
    }
    FileSystem::Clock::SkipPauses(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Run(FileSystem::AsText({data, size}));
    return 0;
}
