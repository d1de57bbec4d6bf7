// The registry key through which NPAPI browsers find the plug-in: the user's, and for an administrator the machine's.
#pragma once

#include <windows.h>

// E_FAIL when the version block cannot be read or the user's key cannot be written. What was written stays.
HRESULT RegisterBrowserPlugin();
void UnregisterBrowserPlugin();
