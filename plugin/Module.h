// This DLL as a loaded module.
#pragma once

#include <windows.h>

#include <string>

HINSTANCE ThisModule();

// Empty when the path has more than 2,048 units.
std::wstring LongModulePath();
// The long path where the volume has no short names.
std::wstring ShortModulePath();

// Keeps the module loaded although the browser frees it while code of the module is still on the stack.
class ModuleHold {
public:
    ModuleHold() = default;
    ModuleHold(const ModuleHold&) = delete;
    ModuleHold& operator=(const ModuleHold&) = delete;
    // Lets go once the calling thread is back in a message loop. The module's code that is still on the stack must
    // not run one of its own.
    ~ModuleHold();

    void Take();

private:
    HMODULE m_module = nullptr;
};
