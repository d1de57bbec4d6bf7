#pragma once

#include <string>

#include "runner/LogFile.h"
#include "runner/Scoped.h"

// Checks that the file carries a valid Authenticode signature of the trusted publisher, under a root that this
// machine trusts. While the returned handle is open nobody can change, replace or delete the file, so keep it until
// the file has been loaded or started. Null, with an error line, for any other file. May run a message loop, and waits
// as RetryWhileHeld does for a file that another process holds.
[[nodiscard]] ScopedHandle OpenTrustedLoader(const std::string& path, LogFile& log);
