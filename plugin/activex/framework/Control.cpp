// The control's identity, its window and its view.
#include "plugin/activex/framework/Control.h"

#include "plugin/Module.h"

namespace {

constexpr const wchar_t* kWindowClass = L"kovplayer3Control";

// Repeating it does no harm.
void RegisterWindowClass(WNDPROC procedure) {
    WNDCLASSW windowClass{};
    windowClass.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ThisModule();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);
}

}  // namespace

COleControl::COleControl(const ControlInfo& info) : m_info(info), m_events(*this, info.eventInterface) {}

IUnknown* COleControl::GetInterface(REFIID iid) {
    if (iid == m_info.dispatchInterface) return GetInterface(IID_IDispatch);
    if (iid == IID_IOleWindow) return GetInterface(IID_IOleInPlaceObject);
    if (iid == IID_IViewObject) return GetInterface(IID_IViewObject2);
    if (iid == IID_IProvideClassInfo) return GetInterface(IID_IProvideClassInfo2);
    if (iid == IID_IPersist) return GetInterface(IID_IPersistStreamInit);
    return ComObject::GetInterface(iid);
}

void COleControl::UnregisterWindowClass() {
    UnregisterClassW(kWindowClass, ThisModule());
}

void COleControl::PreCreateWindow(CREATESTRUCTW& creation) {
    RegisterWindowClass(ControlWindowProc);
    creation.lpszClass = kWindowClass;
    creation.style |= WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
}

bool COleControl::CreateControlWindow(HWND parent, const RECT& position, const RECT& clip) {
    if (m_hWnd) {
        if (GetAncestor(m_hWnd, GA_PARENT) != parent) SetParent(m_hWnd, parent);
        SetObjectRects(&position, &clip);
        ShowWindow(m_hWnd, SW_SHOWNA);
    } else {
        // The window is not placed afterwards: its WM_CREATE may already have activated it somewhere else.
        CREATESTRUCTW creation{};
        PreCreateWindow(creation);
        CreateWindowExW(creation.dwExStyle, creation.lpszClass, nullptr, creation.style, position.left, position.top,
                        position.right - position.left, position.bottom - position.top, parent, nullptr, ThisModule(),
                        this);
    }
    return m_hWnd != nullptr;
}

void COleControl::DestroyControlWindow() {
    if (m_hWnd) DestroyWindow(m_hWnd);
}

LRESULT CALLBACK COleControl::ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<COleControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!control && message == WM_NCCREATE) {
        control = static_cast<COleControl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        control->m_hWnd = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
    } else if (control && message == WM_NCDESTROY) {
        std::exchange(control, nullptr)->m_hWnd = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    }
    if (!control) return DefWindowProcW(window, message, wParam, lParam);

    const auto keepAlive = control->KeepAlive();
    return control->WindowProc(message, wParam, lParam);
}

LRESULT COleControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_MOUSEACTIVATE:
            if (!m_uiActive) OnActivateInPlace(/*uiActivate=*/true);
            break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            ReportFocus(message == WM_SETFOCUS);
            break;
    }
    return m_hWnd ? DefWindowProcW(m_hWnd, message, wParam, lParam) : 0;
}

void COleControl::OnPaint() {
    RECT bounds{};
    GetClientRect(m_hWnd, &bounds);
    PAINTSTRUCT paint;
    OnDraw(BeginPaint(m_hWnd, &paint), bounds);
    EndPaint(m_hWnd, &paint);
}

void COleControl::ReportFocus(bool focused) {
    if (const auto site = Query<IOleControlSite>(m_inPlaceSite.Get())) site->OnFocus(focused);
}

void COleControl::InvalidateControl() {
    if (!IsInPlaceActive()) return ReportViewChange();
    if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

void COleControl::Refresh() {
    InvalidateControl();
    // UpdateWindow would paint the children too, and wait for those of other threads.
    if (m_hWnd) RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_NOCHILDREN);
}

void COleControl::ReportViewChange() {
    const ComPtr<IAdviseSink> sink = m_viewSink;
    if (m_viewSinkFlags & ADVF_ONLYONCE) m_viewSink.Reset();
    if (sink) sink->OnViewChange(DVASPECT_CONTENT, -1);
}

STDMETHODIMP COleControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                               BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!bounds) return E_INVALIDARG;
    OnDraw(dc, {bounds->left, bounds->top, bounds->right, bounds->bottom});
    return S_OK;
}

STDMETHODIMP COleControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) {
    return Fail(colors, S_FALSE);
}

STDMETHODIMP COleControl::SetAdvise(DWORD, DWORD flags, IAdviseSink* sink) {
    m_viewSink = sink;
    m_viewSinkFlags = flags;
    if (flags & ADVF_PRIMEFIRST) ReportViewChange();
    return S_OK;
}

STDMETHODIMP COleControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
    // Each of the three is optional.
    Return(aspects, DVASPECT_CONTENT);
    Return(flags, m_viewSinkFlags);
    Return(sink, m_viewSink);
    return S_OK;
}

STDMETHODIMP COleControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, SIZEL* size) {
    return GetExtent(aspect, size);
}
