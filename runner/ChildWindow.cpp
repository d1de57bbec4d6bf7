#include "runner/ChildWindow.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "runner/Text.h"

namespace {

// How long a window of another thread has to answer before it is left as it is and its parent set aside. A thread
// that Windows counts as hung is not waited for at all.
constexpr UINT kAnswerMilliseconds = 100;

// A window that Destroy has set aside, with the class that it keeps registered.
struct SetAsideWindow {
    DWORD thread;
    HWND window;
    std::wstring className;
    HINSTANCE instance;
};

std::mutex g_setAsideLock;  // guards g_setAside, which the user-interface threads of a browser share
std::vector<SetAsideWindow> g_setAside;

void Route(HWND window, WNDPROC procedure, ChildWindow* target) {
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(target));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
}

bool IsOwnWindow(HWND window) {
    return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

BOOL CALLBACK AnswersOrStops(HWND child, LPARAM all) {
    return *reinterpret_cast<bool*>(all) = AnswersAtOnce(child);
}

// Each window below this one, however deep: destroying it waits for the threads of them all.
bool ChildrenAnswer(HWND window) {
    bool all = true;
    EnumChildWindows(window, AnswersOrStops, reinterpret_cast<LPARAM>(&all));
    return all;
}

void DestroyWithClass(HWND window, const std::wstring& className, HINSTANCE instance) {
    if (window) DestroyWindow(window);
    if (!className.empty()) UnregisterClassW(className.c_str(), instance);
}

// A window ends with its thread, and its handle may then be given to another.
bool IsStillThere(const SetAsideWindow& entry) {
    wchar_t className[64] = {};
    return GetClassNameW(entry.window, className, std::size(className)) > 0 && entry.className == className;
}

// The window leads into this module no more, so it may outlive it.
void SetAside(HWND window, std::wstring className, HINSTANCE instance) {
    // Out of sight, and out of the host, whose destruction would wait for it.
    SetParent(window, HWND_MESSAGE);
    const std::lock_guard lock(g_setAsideLock);
    g_setAside.push_back({GetCurrentThreadId(), window, std::move(className), instance});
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
    std::wstring className = std::exchange(m_className, {});
    const HWND window = std::exchange(m_window, nullptr);
    if (window) Route(window, DefWindowProcW, nullptr);
    if (window && !ChildrenAnswer(window)) return SetAside(window, std::move(className), m_instance);
    DestroyWithClass(window, className, m_instance);
}

LRESULT CALLBACK ChildWindow::Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (auto* self = reinterpret_cast<ChildWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        if (message == WM_NCDESTROY) self->m_window = nullptr;
        if (const auto owner = self->m_owner.lock()) return owner->WindowProc(window, message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void DestroySetAsideWindows() {
    std::vector<SetAsideWindow> mine;
    {
        const std::lock_guard lock(g_setAsideLock);
        // Those of any thread that are gone too, whose classes are left.
        const auto ofThisThread = std::ranges::partition(g_setAside, [](const SetAsideWindow& entry) {
            return entry.thread != GetCurrentThreadId() && IsStillThere(entry);
        });
        mine.assign(std::make_move_iterator(ofThisThread.begin()), std::make_move_iterator(ofThisThread.end()));
        g_setAside.erase(ofThisThread.begin(), ofThisThread.end());
    }
    // Asking may run foreign code, which may set further windows aside.
    std::vector<SetAsideWindow> kept;
    for (SetAsideWindow& entry : mine) {
        if (!IsStillThere(entry)) {
            DestroyWithClass(nullptr, entry.className, entry.instance);
        } else if (ChildrenAnswer(entry.window)) {
            DestroyWithClass(entry.window, entry.className, entry.instance);
        } else {
            kept.push_back(std::move(entry));
        }
    }
    const std::lock_guard lock(g_setAsideLock);
    g_setAside.insert(g_setAside.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
}

bool AnswersAtOnce(HWND window) {
    return IsOwnWindow(window) ||
           SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerMilliseconds, nullptr);
}

void TakeFocus(HWND window) {
    const HWND focus = GetFocus();
    if (focus && !AnswersAtOnce(focus)) {
        for (HWND parent = GetAncestor(focus, GA_PARENT); parent; parent = GetAncestor(parent, GA_PARENT)) {
            if (IsOwnWindow(parent)) return;
        }
    }
    SetFocus(window);
}

bool CoverClientArea(HWND child, HWND parent) {
    RECT area;
    if (!child || !GetClientRect(parent, &area)) return true;
    // Windows makes the move at once where the child's thread shares this one's input, as a child window's does, and
    // would then wait for it.
    if (!AnswersAtOnce(child)) return false;
    // For a window of this thread the move is made at once, and its children paint when their turn comes.
    SetWindowPos(child, nullptr, 0, 0, area.right, area.bottom, SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
    if (IsOwnWindow(child)) RedrawWindow(child, nullptr, nullptr, RDW_UPDATENOW | RDW_NOCHILDREN);
    return true;
}
