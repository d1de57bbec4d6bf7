#include "plugin/Module.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

constexpr DWORD kPathCapacity = 2048;
constexpr DWORD kMarkerPollMilliseconds = 10;

// Code cannot return into a module that it has freed, so the reference is given back by a thread that never returns.
DWORD WINAPI FreeModuleAfter(void* marker) {
    while (IsWindow(static_cast<HWND>(marker))) Sleep(kMarkerPollMilliseconds);
    FreeLibraryAndExitThread(ThisModule(), 0);
}

}  // namespace

HINSTANCE ThisModule() {
    return reinterpret_cast<HINSTANCE>(&__ImageBase);
}

std::wstring LongModulePath() {
    wchar_t path[kPathCapacity];
    const DWORD length = GetModuleFileNameW(ThisModule(), path, kPathCapacity);
    return {path, length < kPathCapacity ? length : 0};
}

std::wstring ShortModulePath() {
    const std::wstring longPath = LongModulePath();
    wchar_t path[kPathCapacity];
    const DWORD length = GetShortPathNameW(longPath.c_str(), path, kPathCapacity);
    return length > 0 && length < kPathCapacity ? std::wstring(path, length) : longPath;
}

void ModuleHold::Take() {
    if (m_module) return;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(ThisModule()), &m_module);
}

// The marker is a window of a system class, so closing it runs none of this module's code. Its WM_CLOSE is posted:
// a sent one could be handled during any wait for another thread's window. Should a step fail, the module stays loaded.
ModuleHold::~ModuleHold() {
    if (!m_module) return;
    const HWND marker = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!marker) return;
    PostMessageW(marker, WM_CLOSE, 0, 0);
    if (const HANDLE thread = CreateThread(nullptr, 0, FreeModuleAfter, marker, 0, nullptr)) CloseHandle(thread);
}
