#pragma once

#include <windows.h>

// Points `function` at the library's export of that name; false, and null, when there is none.
template <typename Function>
bool FindExport(HMODULE library, const char* name, Function*& function) {
    function = reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return function != nullptr;
}
