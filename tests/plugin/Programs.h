#pragma once

#include <windows.h>

#include <string>

#include "runner/Scoped.h"

namespace Testing {

// Runs one of the system's programs to its end, under `token` if there is one, and gives its exit code.
inline DWORD RunProgram(std::wstring commandLine, HANDLE token = nullptr) {
    constexpr DWORD kPatienceMilliseconds = 120'000;
    constexpr DWORD kNoExitCode = 0xDEAD;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessAsUserW(token, nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &started)) {
        return kNoExitCode;
    }
    const ScopedHandle process(started.hProcess), thread(started.hThread);
    DWORD exitCode = kNoExitCode;
    if (WaitForSingleObject(process.get(), kPatienceMilliseconds) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.get(), &exitCode);
    } else {
        TerminateProcess(process.get(), kNoExitCode);
    }
    return exitCode;
}

}  // namespace Testing
