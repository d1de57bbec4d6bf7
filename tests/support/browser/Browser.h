// A stand-in for a browser that shows the built DLL, under either of its front ends. An instance belongs to the thread
// that embeds it, which runs a message loop; only on the thread that opens the browser is OLE initialised for it. A
// set-up that fails throws.
//
//     const auto browser = OpenBrowser(FrontEnd::kNpapi);
//     const auto player = browser->Embed(window);
//     player->onEvent = [](const PageEvent& event) { ... };
//     player->Call("GameStart", {L"product", L"icon.webp", L"loader", loginParam});
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Testing {

// A value of page script; the first kind is its null.
using ScriptValue = std::variant<std::monostate, bool, int32_t, double, std::wstring>;

struct PageEvent {
    std::wstring game, event, param;

    bool operator==(const PageEvent&) const = default;
};

// One instance of the plug-in on a page. It is destroyed before its browser.
class Embedding {
public:
    virtual ~Embedding() = default;

    // Nothing when script would get an error. Not after Destroy.
    virtual std::optional<ScriptValue> Call(const std::string& method,
                                            const std::vector<ScriptValue>& arguments = {}) = 0;
    // Takes the instance off the page. May be repeated, and called from onEvent.
    virtual void Destroy() = 0;
    // The window whose messages the plug-in handles.
    virtual HWND PluginWindow() const = 0;
    // The page's window for the instance. Resizing it resizes the plug-in.
    virtual HWND Element() const = 0;

    std::function<void(const PageEvent&)> onEvent = [](const PageEvent&) {};
};

class Browser {
public:
    virtual ~Browser() = default;

    // The instance covers the client area of `parent`.
    virtual std::unique_ptr<Embedding> Embed(HWND parent) = 0;
    // Frees the DLL as this kind of browser does once its instances are destroyed. May be repeated, and called from
    // onEvent.
    virtual void Unload() = 0;
};

enum class FrontEnd { kActiveX, kNpapi };

// The ActiveX control must have been registered.
std::unique_ptr<Browser> OpenBrowser(FrontEnd frontEnd);

// The DLL of this build.
std::wstring PluginPath();
// Null while it is not loaded.
HMODULE LoadedPlugin();
// Calls "DllRegisterServer" or "DllUnregisterServer" in this process.
HRESULT CallRegistrationExport(const char* name);

// A visible window that does nothing of its own: a top-level one without `parent`, or else one that covers it.
HWND CreatePageWindow(HWND parent = nullptr, int width = 640, int height = 480);

}  // namespace Testing
