#include "runner/Process.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

#include "runner/Scoped.h"

namespace {

constexpr size_t kLongestCommandLine = 8191;
constexpr int kAttempts = 100;
constexpr DWORD kMillisecondsBetweenAttempts = 100;
constexpr INT_PTR kLastShellError = 32;

// CreateProcessW may write to its command line, hence the copy. The error is taken before the copy is freed.
DWORD StartProcess(const wchar_t* executable, const wchar_t* folder, std::wstring commandLine) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(executable, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder, &startup,
                        &process)) {
        return GetLastError();
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ERROR_SUCCESS;
}

// A scanner may hold a file that has just been written, and let it go a moment later. Nothing else that opening or
// starting a file reports (no program, one for another machine, no file) changes by waiting, and the wait holds the
// browser's thread.
bool MayPassSoon(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

}  // namespace

DWORD RetryWhileHeld(const std::function<DWORD()>& attempt) {
    for (int count = 1;; ++count) {
        const DWORD error = attempt();
        if (error == ERROR_SUCCESS || count == kAttempts || !MayPassSoon(error)) return error;
        Sleep(kMillisecondsBetweenAttempts);
    }
}

bool IsUserAdmin() {
    SID_IDENTIFIER_AUTHORITY authority = {SECURITY_NT_AUTHORITY};
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &sid)) {
        return false;
    }
    const Scoped<PSID, FreeSid> administrators(sid);
    BOOL member = FALSE;
    return CheckTokenMembership(nullptr, administrators.get(), &member) && member;
}

bool RunProcess(const wchar_t* executable, const wchar_t* folder, const wchar_t* parameters) {
    if (!executable) return false;
    const std::wstring commandLine = L'"' + std::wstring(executable) + L"\" " + (parameters ? parameters : L"");
    if (commandLine.size() > kLongestCommandLine) return false;

    if (RetryWhileHeld([&] { return StartProcess(executable, folder, commandLine); }) == ERROR_SUCCESS) return true;
    // Only the shell can start a program that asks for elevation.
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", executable, parameters, folder, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > kLastShellError;
}
