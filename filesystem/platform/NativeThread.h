#pragma once

#include <cstdint>
#include <optional>

namespace FileSystem::Platform {

using ThreadHandle = uintptr_t;

struct ThreadStart {
    void (*proc)(void*) = nullptr;
    void* argument = nullptr;
};

// `start` must outlive the thread.
std::optional<ThreadHandle> StartThread(ThreadStart& start);

// Waits for the thread's end and gives its handle up.
void JoinThread(ThreadHandle thread);

}  // namespace FileSystem::Platform
