#include "runner/ChildWindow.h"

#include <utility>

#include "runner/Text.h"

namespace {

void Route(HWND window, WNDPROC procedure, ChildWindow* target) {
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(target));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
}

bool IsOwnWindow(HWND window) {
    return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

}  // namespace

bool ChildWindow::Create(std::weak_ptr<IWindowOwner> owner, HINSTANCE instance, HWND host) {
    m_owner = std::move(owner);
    m_instance = instance;
    m_className = AnsiToWide(NewGuidString());

    WNDCLASSW windowClass = {};
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    // Dispatch is set per window. A class cannot be unregistered while its window is half destroyed, and must not
    // lead into this module then.
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = m_className.c_str();
    RegisterClassW(&windowClass);
    return CreateIn(host);
}

bool ChildWindow::CreateIn(HWND host) {
    const bool visible = m_kind == Kind::kCoversHost;
    RECT area = {};
    if (visible) GetClientRect(host, &area);
    const std::wstring className = m_className;
    m_window = CreateWindowExW(0, className.c_str(), AnsiToWide(NewGuidString()).c_str(),
                               WS_CHILD | (visible ? WS_VISIBLE : 0), 0, 0, area.right, area.bottom, host, nullptr,
                               m_instance, nullptr);
    // The host hears of its new child, and may have had this destroyed in answer.
    if (m_className.empty()) {
        m_className = className;
        Destroy();
    }
    if (!m_window) return false;

    Route(m_window, Dispatch, this);
    if (visible) UpdateWindow(m_window);
    return true;
}

void ChildWindow::MoveTo(HWND host) {
    if (m_window) {
        SetParent(m_window, host);
        if (m_kind == Kind::kCoversHost) CoverClientArea(m_window, host);
    } else if (!m_className.empty()) {
        CreateIn(host);
    }
}

void ChildWindow::Destroy() {
    const std::wstring className = std::exchange(m_className, {});
    if (const HWND window = std::exchange(m_window, nullptr)) {
        Route(window, DefWindowProcW, nullptr);
        DestroyWindow(window);
    }
    if (!className.empty()) UnregisterClassW(className.c_str(), m_instance);
}

LRESULT CALLBACK ChildWindow::Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (auto* self = reinterpret_cast<ChildWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        if (message == WM_NCDESTROY) self->m_window = nullptr;
        if (const auto owner = self->m_owner.lock()) return owner->WindowProc(window, message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void CoverClientArea(HWND child, HWND parent) {
    RECT area;
    if (!child || !GetClientRect(parent, &area)) return;
    // For a window of this thread the move is made at once, and its children paint when their turn comes.
    SetWindowPos(child, nullptr, 0, 0, area.right, area.bottom, SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
    if (IsOwnWindow(child)) RedrawWindow(child, nullptr, nullptr, RDW_UPDATENOW | RDW_NOCHILDREN);
}
