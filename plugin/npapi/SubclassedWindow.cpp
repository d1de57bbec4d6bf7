#include "plugin/npapi/SubclassedWindow.h"

#include <utility>

namespace {

// The setter decides in which character set a procedure gets its messages.
LONG_PTR Exchange(HWND window, bool unicode, int field, LONG_PTR value) {
    return unicode ? SetWindowLongPtrW(window, field, value) : SetWindowLongPtrA(window, field, value);
}

}  // namespace

void SubclassedWindow::Attach(HWND window, WNDPROC procedure, void* owner) {
    if (window != m_hwnd) Detach();
    const bool unicode = IsUnicode(window);
    const LONG_PTR oldUserData = Exchange(window, unicode, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    if (m_hwnd && unicode == m_unicodeWindow) return;

    const LONG_PTR oldWndProc = Exchange(window, unicode, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
    m_unicodeWindow = unicode;
    // A procedure that was installed over the plug-in's leads back to it, and is no use for restoring the window.
    if (m_hwnd) return;
    m_hwnd = window;
    m_oldWndProc = oldWndProc;
    m_oldUserData = oldUserData;
    m_wasUnicode = unicode;
}

void SubclassedWindow::Detach() {
    const HWND window = std::exchange(m_hwnd, nullptr);
    if (!window) return;
    Exchange(window, m_wasUnicode, GWLP_WNDPROC, m_oldWndProc);
    Exchange(window, m_wasUnicode, GWLP_USERDATA, m_oldUserData);
}

void* SubclassedWindow::GetOwner(HWND window) {
    const auto get = IsUnicode(window) ? GetWindowLongPtrW : GetWindowLongPtrA;
    return reinterpret_cast<void*>(get(window, GWLP_USERDATA));
}

LRESULT SubclassedWindow::CallDefaultProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return (IsUnicode(window) ? DefWindowProcW : DefWindowProcA)(window, message, wParam, lParam);
}
