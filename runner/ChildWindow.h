// A child window with a class of its own, both named by new GUIDs. Neither leads into this module after Destroy, so
// that the module can be unloaded afterwards.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

class IWindowOwner {
public:
    virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~IWindowOwner() = default;
};

// A member of its owner, which is kept alive while it handles a message.
class ChildWindow {
public:
    enum class Kind { kHidden, kCoversHost };

    explicit ChildWindow(Kind kind) : m_kind(kind) {}
    ChildWindow(const ChildWindow&) = delete;
    ChildWindow& operator=(const ChildWindow&) = delete;
    ~ChildWindow() { Destroy(); }

    bool Create(std::weak_ptr<IWindowOwner> owner, HINSTANCE instance, HWND host);
    // Makes the window anew if it was destroyed with its last host. Does nothing before Create or after Destroy.
    void MoveTo(HWND host);
    // May be called while the window handles a message. Destroying a window waits for the threads of its children, so
    // one that holds a window of another thread that does not answer at once is only hidden and taken out of its host,
    // and DestroySetAsideWindows destroys it later.
    void Destroy();

    // Null while there is no window.
    HWND Handle() const { return m_window; }

private:
    static LRESULT CALLBACK Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool CreateIn(HWND host);

    const Kind m_kind;
    std::weak_ptr<IWindowOwner> m_owner;
    HINSTANCE m_instance = nullptr;
    std::wstring m_className;  // empty while no class is registered
    HWND m_window = nullptr;
};

// Destroys those windows that Destroy has set aside on the calling thread whose children are gone or answer now, and
// unregisters the classes of those that have ended with their thread. Those that are left when the module is unloaded
// stay until their thread ends, and their classes until the process does.
void DestroySetAsideWindows();

// Whether a window of another thread handles a message within a tenth of a second. One whose thread Windows counts
// as hung is not waited for, and one of this thread always answers. While it waits, this thread handles what is sent
// to its windows.
bool AnswersAtOnce(HWND window);

// Gives `window` the focus, unless a window of another thread that lies in one of this thread's has it, as a game's
// window does, and does not answer at once: SetFocus would wait for that thread to let go of it.
void TakeFocus(HWND window);

// Moves a child over the whole client area of `parent` and repaints it. Does nothing for a null child. A child of
// another thread is only asked to move, and repaints itself, so that a thread that hangs holds up nobody else; one
// that does not answer at once is left as it is, and the result is false.
bool CoverClientArea(HWND child, HWND parent);
