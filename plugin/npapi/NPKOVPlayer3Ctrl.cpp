// The instance's life and its window.
#include "plugin/npapi/NPKOVPlayer3Ctrl.h"

#include "runner/ChildWindow.h"

namespace {

constexpr const char* kPluginName = "NPkovplayer3";
constexpr const char* kPluginDescription = "Net Scape Tarn game player version 3";

LRESULT CALLBACK KeyHookProc(int code, WPARAM removal, LPARAM record);

constinit InputHook g_keyHook(KeyHookProc);

LRESULT CALLBACK KeyHookProc(int code, WPARAM removal, LPARAM record) {
    return FilterInput(g_keyHook.GetTarget(), code, removal, record);
}

}  // namespace

PluginInstance NS_NewPluginInstance(const nsPluginCreateData* data) {
    return data ? std::make_shared<NPKOVPlayer3Ctrl>(data->instance) : nullptr;
}

NPKOVPlayer3Ctrl::NPKOVPlayer3Ctrl(NPP npp) : Player(g_keyHook), m_npp(npp) {}

NPKOVPlayer3Ctrl::~NPKOVPlayer3Ctrl() {
    Cleanup();
}

bool NPKOVPlayer3Ctrl::init(NPWindow* window) {
    if (!window) return false;
    RegisterMethods();
    m_keyFilter = KeyFilter::Initial();
    SubclassWindow(window->window);
    Start(m_window.Get(), /*inIE=*/false);
    m_initialized = true;
    return true;
}

void NPKOVPlayer3Ctrl::shut() {
    // A share beside the NPP's belongs to a call further up the stack. The browser does not know of it, and is free
    // to unload the module before that call returns.
    if (weak_from_this().use_count() > 1) m_moduleHold.Take();
    m_npp = nullptr;
    Cleanup();
}

void NPKOVPlayer3Ctrl::Cleanup() {
    m_initialized = false;
    m_methods.clear();
    Stop();
    m_keyFilter = {};
    ReleaseEventListeners();
    UnsubclassWindow();
    m_scriptObject.reset();
}

NPError NPKOVPlayer3Ctrl::SetWindow(NPWindow* window) {
    if (!m_initialized || !window->window) return NPERR_NO_ERROR;
    const bool isNew = window->window != m_window.Get();
    SubclassWindow(window->window);
    if (isNew) {
        StartTicks(window->window);
        m_gameLoader.SetHostWindow(window->window);
    }
    return NPERR_NO_ERROR;
}

NPError NPKOVPlayer3Ctrl::GetValue(NPPVariable variable, void* value) {
    if (!value) return NPERR_NO_ERROR;
    switch (variable) {
        case NPPVpluginNameString:
            *static_cast<const char**>(value) = kPluginName;
            break;
        case NPPVpluginDescriptionString:
            *static_cast<const char**>(value) = kPluginDescription;
            break;
        case NPPVpluginScriptableNPObject:
            *static_cast<NPObject**>(value) = GetScriptableObject();
            break;
    }
    return NPERR_NO_ERROR;
}

void NPKOVPlayer3Ctrl::SubclassWindow(HWND window) {
    if (!window) return;
    if (window != m_window.Get()) UnsubclassWindow();
    m_window.Attach(window, PluginWindowProc, this);
}

void NPKOVPlayer3Ctrl::UnsubclassWindow() {
    // The window's WM_KILLFOCUS would no longer arrive.
    StopBeingInputTarget();
    if (m_window.Get()) StopTicks(m_window.Get());
    m_window.Detach();
}

LRESULT CALLBACK NPKOVPlayer3Ctrl::PluginWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* const plugin = static_cast<NPKOVPlayer3Ctrl*>(SubclassedWindow::GetOwner(window));
    return plugin ? plugin->HandleWindowMessage(window, message, wParam, lParam)
                  : SubclassedWindow::CallDefaultProcedure(window, message, wParam, lParam);
}

void NPKOVPlayer3Ctrl::OnInterceptedInput(const MSG& message) {
    HandleWindowMessage(message.hwnd, message.message, message.wParam, message.lParam);
}

LRESULT NPKOVPlayer3Ctrl::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto keepAlive = shared_from_this();
    if (window == m_window.Get() && m_window.HasChangedCharacterSet()) SubclassWindow(window);
    if (Swallows(message, lParam)) return 0;

    switch (message) {
        case WM_SETFOCUS:
            BecomeInputTarget();
            break;
        case WM_KILLFOCUS:
            StopBeingInputTarget();
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
        case WM_XBUTTONDOWN:
        case WM_XBUTTONDBLCLK:
            TakeFocus(window);
            break;
        case WM_SIZE:
            m_gameLoader.OnHostResize(window);
            break;
        case WM_TIMER:
            m_gameLoader.Tick(0);
            break;
        case WM_NCDESTROY:  // The handle may soon be another window's.
            UnsubclassWindow();
            break;
    }
    return SubclassedWindow::CallDefaultProcedure(window, message, wParam, lParam);
}
