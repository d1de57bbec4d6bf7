// The control's life and its window.
#include "plugin/activex/Kovplayer3Ctrl.h"

#include "plugin/activex/Identity.h"
#include "runner/ChildWindow.h"
#include "runner/LogFile.h"

namespace {

constexpr LONG kPropertyVersion = MAKELONG(kTypeLibrary.minorVersion, kTypeLibrary.majorVersion);
constexpr LONG kControlWindowStyle = 0x0008;

LRESULT CALLBACK KeyHookProc(int code, WPARAM removal, LPARAM record);

constinit InputHook g_ctrlKeyHook(KeyHookProc);

LRESULT CALLBACK KeyHookProc(int code, WPARAM removal, LPARAM record) {
    return FilterInput(g_ctrlKeyHook.GetTarget(), code, removal, record);
}

BOOL CALLBACK StopAtBrowserWindow(HWND window, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) || GetWindow(window, GW_OWNER)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// A parent for the time until the container offers one.
HWND FindBrowserWindow() {
    HWND found = GetDesktopWindow();
    EnumWindows(StopAtBrowserWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The keys with which a browser scrolls, moves the focus or leaves the page.
bool IsNavigationKey(WPARAM key) {
    return key == VK_BACK || key == VK_TAB || (key >= VK_PRIOR && key <= VK_DOWN) || key == VK_INSERT ||
           key == VK_DELETE;
}

}  // namespace

Ckovplayer3Ctrl::Ckovplayer3Ctrl() : COleControl(kControl), Player(g_ctrlKeyHook), m_objectSafety(*GetUnknown()) {}

Ckovplayer3Ctrl::~Ckovplayer3Ctrl() {
    Cleanup();
    DestroyControlWindow();
}

std::span<const CLSID> Ckovplayer3Ctrl::GetPropPageIDs() const {
    return {&kPropertyPage.classId, 1};
}

void Ckovplayer3Ctrl::DoPropExchange(CPropExchange& exchange) {
    exchange.ExchangeVersion(kPropertyVersion);
    COleControl::DoPropExchange(exchange);
}

void Ckovplayer3Ctrl::OnSetClientSite() {
    m_gameLoader.Log(kLogInformation, "On set client site.");
    if (!HasClientSite()) {
        DestroyControlWindow();
        Cleanup();
    } else if (!GetControlWindow()) {
        CreateControlWindow(FindBrowserWindow(), RECT{}, RECT{});
    }
}

void Ckovplayer3Ctrl::OnCreate() {
    m_initialized = true;
    m_keyFilter = KeyFilter::Initial();
    OnActivateInPlace(/*uiActivate=*/true);
    if (m_initialized) TakeFocus(GetControlWindow());
    // The container has had its say twice by now, and may have closed the control.
    if (m_initialized) Start(GetControlWindow(), /*inIE=*/true);
}

void Ckovplayer3Ctrl::OnTimer() {
    m_gameLoader.Tick(IsInPlaceActive() ? 0 : 1);
    if (!IsInPlaceActive()) Refresh();
}

HRESULT Ckovplayer3Ctrl::OnActivateInPlace(bool uiActivate) {
    const HRESULT result = COleControl::OnActivateInPlace(uiActivate);
    if (IsInPlaceActive()) BecomeInputTarget();
    return result;
}

void Ckovplayer3Ctrl::OnDeactivateInPlace() {
    StopBeingInputTarget();
    COleControl::OnDeactivateInPlace();
}

// The window stays as it is, with the games in it.
HRESULT Ckovplayer3Ctrl::OnHide() {
    ReleaseInPlaceWindows();
    return S_OK;
}

void Ckovplayer3Ctrl::OnClose(DWORD saveOption) {
    COleControl::OnHide();
    m_gameLoader.Log(kLogInformation, "On close.");
    Cleanup();
    COleControl::OnClose(saveOption);
}

void Ckovplayer3Ctrl::Cleanup() {
    Stop();
    m_initialized = false;
}

void Ckovplayer3Ctrl::PreCreateWindow(CREATESTRUCTW& creation) {
    creation.style |= kControlWindowStyle;
    COleControl::PreCreateWindow(creation);
}

LRESULT Ckovplayer3Ctrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (Swallows(message, lParam)) return 0;
    switch (message) {
        case WM_CREATE:
            OnCreate();
            break;
        case WM_CLOSE:
        case WM_DESTROY:
            Cleanup();
            break;
        case WM_SIZE:
            m_gameLoader.OnHostResize(GetControlWindow());
            break;
        case WM_TIMER:
            OnTimer();
            break;
    }
    return COleControl::WindowProc(message, wParam, lParam);
}

void Ckovplayer3Ctrl::OnInterceptedInput(const MSG& message) {
    const auto keepAlive = KeepAlive();
    WindowProc(message.message, message.wParam, message.lParam);
}

bool Ckovplayer3Ctrl::PreTranslateMessage(const MSG& message) {
    const bool isKey = message.message == WM_KEYDOWN || message.message == WM_KEYUP;
    if (!isKey || !IsNavigationKey(message.wParam)) return COleControl::PreTranslateMessage(message);
    SendMessageW(GetControlWindow(), message.message, message.wParam, message.lParam);
    return true;
}
