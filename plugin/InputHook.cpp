#include "plugin/InputHook.h"

namespace {

bool IsHeld(int key) {
    return GetKeyState(key) < 0;
}

bool Intercepts(const IInputTarget& target, const MSG& message) {
    const KeyFilter& filter = target.GetKeyFilter();
    switch (message.message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            return filter.Intercepts({message.wParam, IsHeld(VK_CONTROL), IsHeld(VK_MENU), IsHeld(VK_SHIFT)});
        default:
            return message.message >= WM_MOUSEMOVE && message.message <= WM_MOUSEWHEEL &&
                   filter.m_interceptMouseMessage && message.hwnd == target.GetInputWindow();
    }
}

void Intercept(IInputTarget& target, MSG& message) {
    // The browser will not translate the key, and its characters are still due.
    TranslateMessage(&message);
    target.OnInterceptedInput(message);
    message.message = WM_NULL;
    message.wParam = 0;
    message.lParam = 0;
}

}  // namespace

bool InputHook::AddReference() {
    if (!m_hook) m_hook = SetWindowsHookExW(WH_GETMESSAGE, m_procedure, nullptr, GetCurrentThreadId());
    if (!m_hook) return false;
    ++m_referenceCount;
    return true;
}

void InputHook::ReleaseReference() {
    if (--m_referenceCount > 0) return;
    UnhookWindowsHookEx(m_hook);
    m_hook = nullptr;
}

LRESULT FilterInput(IInputTarget* target, int code, WPARAM removal, LPARAM record) {
    MSG* const message = reinterpret_cast<MSG*>(record);
    if (target && message && code >= 0 && removal == PM_REMOVE && Intercepts(*target, *message)) {
        Intercept(*target, *message);
    }
    return CallNextHookEx(nullptr, code, removal, record);
}
