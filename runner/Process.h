#pragma once

#include <windows.h>

#include <functional>

// Whether the caller's token is in the Administrators group.
bool IsUserAdmin();

// Starts a program and does not wait for it. `folder` and `parameters` may be null. While the file is held by another
// process it tries again for up to ten seconds; then, or at once for any other failure, it asks the shell, which may
// run a message loop. A command line beyond 8191 characters fails.
bool RunProcess(const wchar_t* executable, const wchar_t* folder, const wchar_t* parameters);

// Makes the attempt, which gives ERROR_SUCCESS or an error, again for up to ten seconds while the file that it opens or
// starts is held by another process, as a scanner may hold one that has just been written. Gives the last error.
DWORD RetryWhileHeld(const std::function<DWORD()>& attempt);
