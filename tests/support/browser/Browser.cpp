/*
 * Chooses between the two front ends and supplies what both need: the path of the plug-in DLL, a
 * check whether it is loaded, and plain windows to put instances in. Registration loads the DLL
 * only for the length of the call.
 */
#include "tests/support/browser/Browser.h"

#include <ole2.h>

#include <filesystem>
#include <stdexcept>

#include "runner/Export.h"
#include "tests/support/browser/ActiveXBrowser.h"
#include "tests/support/browser/NpapiBrowser.h"

namespace Testing {

std::unique_ptr<Browser> OpenBrowser(FrontEnd frontEnd) {
    if (frontEnd == FrontEnd::kActiveX) return std::make_unique<ActiveXBrowser>();
    return std::make_unique<NpapiBrowser>();
}

std::wstring PluginPath() {
    // Wine shows the machine's root as drive Z.
    return std::filesystem::path(L"Z:" PLUGIN_PATH).make_preferred();
}

HMODULE LoadedPlugin() {
    // Takes no reference, so asking does not itself keep the DLL loaded.
    return GetModuleHandleW(PluginPath().c_str());
}

HRESULT CallRegistrationExport(const char* name) {
    const HMODULE plugin = LoadLibraryW(PluginPath().c_str());
    HRESULT(WINAPI * function)() = nullptr;
    if (!plugin || !FindExport(plugin, name, function)) throw std::runtime_error("the plug-in cannot be loaded");
    // The export runs with OLE initialised, and this is undone before the DLL may go.
    OleInitialize(nullptr);
    const HRESULT result = function();
    OleUninitialize();
    FreeLibrary(plugin);
    return result;
}

HWND CreatePageWindow(HWND parent, int width, int height) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"Page";
    // From the second call on this fails because the class exists, which does no harm: the window
    // is created by the class's name.
    RegisterClassW(&windowClass);

    RECT area{0, 0, width, height};
    // With a parent, its client area replaces the given width and height.
    if (parent) GetClientRect(parent, &area);
    const DWORD style = WS_VISIBLE | WS_CLIPCHILDREN | (parent ? WS_CHILD : WS_POPUP);
    return CreateWindowExW(0, windowClass.lpszClassName, L"", style, 0, 0, area.right, area.bottom, parent, nullptr,
                           nullptr, nullptr);
}

}  // namespace Testing
