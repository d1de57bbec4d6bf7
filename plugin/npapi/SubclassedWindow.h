// A window of the browser's whose messages the plug-in takes over for a time.
#pragma once

#include <windows.h>

class SubclassedWindow {
public:
    SubclassedWindow() = default;
    SubclassedWindow(const SubclassedWindow&) = delete;
    SubclassedWindow& operator=(const SubclassedWindow&) = delete;
    ~SubclassedWindow() { Detach(); }

    // Installs `procedure`, and `owner` as the user data. Repeat it for the same window when HasChangedCharacterSet.
    void Attach(HWND window, WNDPROC procedure, void* owner);
    // Gives the window its own procedure and user data back, so that it can outlive the module.
    void Detach();

    HWND Get() const { return m_hwnd; }
    // True when someone has since installed a procedure of the other character set.
    bool HasChangedCharacterSet() const { return m_hwnd && IsUnicode(m_hwnd) != m_unicodeWindow; }

    static void* GetOwner(HWND window);
    static LRESULT CallDefaultProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    static bool IsUnicode(HWND window) { return IsWindowUnicode(window) != FALSE; }

    HWND m_hwnd = nullptr;
    bool m_unicodeWindow = false;

    // As they were before Attach.
    LONG_PTR m_oldWndProc = 0;
    LONG_PTR m_oldUserData = 0;
    bool m_wasUnicode = false;
};
