// In-place activation. Each step notes the new state before it tells the container, and looks at the state again
// afterwards, since the container may have activated or closed the control in the meantime.
#include "plugin/activex/framework/Control.h"

#include "runner/ChildWindow.h"

namespace {

// As IOleControlSite::TranslateAccelerator takes them.
DWORD HeldModifiers() {
    return (GetKeyState(VK_SHIFT) < 0 ? 1 : 0) | (GetKeyState(VK_CONTROL) < 0 ? 2 : 0) |
           (GetKeyState(VK_MENU) < 0 ? 4 : 0);
}

// In the window's own coordinates. Null when all of the window shows.
HRGN CreateClipRegion(const RECT& position, const RECT& clip) {
    RECT visible{};
    IntersectRect(&visible, &position, &clip);
    if (EqualRect(&visible, &position) || IsRectEmpty(&position)) return nullptr;
    OffsetRect(&visible, -position.left, -position.top);
    return CreateRectRgnIndirect(&visible);
}

}  // namespace

HRESULT COleControl::OnActivateInPlace(bool uiActivate) {
    HRESULT result = IsInPlaceActive() ? S_OK : EnterInPlaceSite();
    if (SUCCEEDED(result)) result = ShowInPlace();
    if (FAILED(result)) {
        InPlaceDeactivate();
        return result;
    }
    if (uiActivate) UIActivate();
    return S_OK;
}

HRESULT COleControl::EnterInPlaceSite() {
    const auto site = Query<IOleInPlaceSite>(m_clientSite.Get());
    if (!site || site->CanInPlaceActivate() != S_OK) return E_FAIL;
    m_inPlaceSite = site;

    const auto siteEx = GetControlFlags() & noFlickerActivate ? Query<IOleInPlaceSiteEx>(site.Get()) : nullptr;
    BOOL noRedraw = FALSE;
    const HRESULT result = siteEx ? siteEx->OnInPlaceActivateEx(&noRedraw, 0) : site->OnInPlaceActivate();
    if (FAILED(result)) m_inPlaceSite.Reset();
    return result;
}

HRESULT COleControl::ShowInPlace() {
    const auto site = m_inPlaceSite;
    HWND parent = nullptr;
    if (!site || FAILED(site->GetWindow(&parent)) || !parent) return E_FAIL;

    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> document;
    RECT position{};
    RECT clip{};
    OLEINPLACEFRAMEINFO frameInfo{};
    frameInfo.cb = sizeof(frameInfo);
    const HRESULT result = site->GetWindowContext(&frame, &document, &position, &clip, &frameInfo);
    if (FAILED(result)) return result;
    m_inPlaceFrame = frame;
    m_inPlaceDocument = document;

    if (!CreateControlWindow(parent, position, clip)) return E_FAIL;
    if (const auto clientSite = m_clientSite) clientSite->ShowObject();
    return S_OK;
}

void COleControl::UIActivate() {
    const auto site = m_inPlaceSite;
    if (!site || std::exchange(m_uiActive, true)) return;
    if (FAILED(site->OnUIActivate())) m_uiActive = false;
    if (!m_uiActive) return;
    SetActiveObject(this);
    if (m_hWnd && !IsChild(m_hWnd, GetFocus())) TakeFocus(m_hWnd);
}

void COleControl::SetActiveObject(IOleInPlaceActiveObject* object) {
    for (const ComPtr<IOleInPlaceUIWindow>& window : {ComPtr<IOleInPlaceUIWindow>(m_inPlaceFrame), m_inPlaceDocument}) {
        if (!window) continue;
        window->SetActiveObject(object, nullptr);
        if (object) window->SetBorderSpace(nullptr);  // The container may keep its own tool bars.
    }
}

STDMETHODIMP COleControl::UIDeactivate() {
    if (!std::exchange(m_uiActive, false)) return S_OK;
    const auto keepAlive = KeepAlive();
    SetActiveObject(nullptr);
    if (const auto site = m_inPlaceSite) site->OnUIDeactivate(FALSE);
    return S_OK;
}

STDMETHODIMP COleControl::InPlaceDeactivate() {
    const auto keepAlive = KeepAlive();
    if (IsInPlaceActive()) OnDeactivateInPlace();
    return S_OK;
}

void COleControl::OnDeactivateInPlace() {
    UIDeactivate();
    OnHide();
    if (const auto site = std::exchange(m_inPlaceSite, nullptr)) site->OnInPlaceDeactivate();
}

HRESULT COleControl::OnHide() {
    // While the frame is still known, which holds a reference to its active object.
    UIDeactivate();
    if (m_hWnd) ShowWindow(m_hWnd, SW_HIDE);
    ReleaseInPlaceWindows();
    return S_OK;
}

void COleControl::ReleaseInPlaceWindows() {
    m_inPlaceFrame.Reset();
    m_inPlaceDocument.Reset();
}

STDMETHODIMP COleControl::SetObjectRects(LPCRECT position, LPCRECT clip) {
    if (!position) return E_POINTER;
    if (!m_hWnd) return S_OK;
    const auto keepAlive = KeepAlive();
    SetWindowRgn(m_hWnd, CreateClipRegion(*position, clip ? *clip : *position), TRUE);
    SetWindowPos(m_hWnd, nullptr, position->left, position->top, position->right - position->left,
                 position->bottom - position->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

STDMETHODIMP COleControl::TranslateAccelerator(MSG* message) {
    if (!message) return E_POINTER;
    const auto keepAlive = KeepAlive();
    if (PreTranslateMessage(*message)) return S_OK;
    const auto site = Query<IOleControlSite>(m_clientSite.Get());
    return site && site->TranslateAccelerator(message, HeldModifiers()) == S_OK ? S_OK : S_FALSE;
}
