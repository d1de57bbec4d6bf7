// Hosts the registered control in the system's ATL container, and connects to its event as a script engine does.
#pragma once

#include <windows.h>

#include <ocidl.h>
#include <wrl/client.h>

#include <stdexcept>

#include "tests/support/browser/Browser.h"

namespace Testing {

using Microsoft::WRL::ComPtr;

inline constexpr const wchar_t* kControlProgId = L"KOVPLAYER3.kovplayer3Ctrl.1";

// Throws when the object lacks the interface.
template <typename Interface>
ComPtr<Interface> As(const ComPtr<IUnknown>& object) {
    ComPtr<Interface> result;
    if (!object || FAILED(object.As(&result))) throw std::runtime_error("the object lacks an interface");
    return result;
}

// Calls a method by its name.
HRESULT CallDispatch(IDispatch& object, const std::string& method, const std::vector<ScriptValue>& arguments,
                     ScriptValue& result);

class ActiveXEmbedding final : public Embedding {
public:
    explicit ActiveXEmbedding(HWND parent);
    ~ActiveXEmbedding() override { Destroy(); }

    std::optional<ScriptValue> Call(const std::string& method, const std::vector<ScriptValue>& arguments = {}) override;
    void Destroy() override;
    HWND PluginWindow() const override;
    HWND Element() const override { return m_element; }

    const ComPtr<IUnknown>& Control() const { return m_control; }

private:
    void ConnectToEvents();

    HWND m_element;
    ComPtr<IUnknown> m_control;
    ComPtr<IConnectionPoint> m_events;
    DWORD m_cookie = 0;
};

class ActiveXBrowser final : public Browser {
public:
    ActiveXBrowser() { OleInitialize(nullptr); }
    ~ActiveXBrowser() override {
        Unload();
        OleUninitialize();
    }

    std::unique_ptr<Embedding> Embed(HWND parent) override { return std::make_unique<ActiveXEmbedding>(parent); }
    // The DLL stays while its DllCanUnloadNow refuses.
    void Unload() override { CoFreeUnusedLibrariesEx(0, 0); }
};

}  // namespace Testing
