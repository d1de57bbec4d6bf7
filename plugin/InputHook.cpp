#include "plugin/InputHook.h"

#include <algorithm>
#include <utility>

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

class InputHook::Lock {
public:
    explicit Lock(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() { ReleaseSRWLockExclusive(&m_lock); }

private:
    SRWLOCK& m_lock;
};

bool InputHook::AddReference() {
    const Lock lock(m_lock);
    ThreadHook& thread = ThisThread();
    if (!thread.hook) thread.hook = SetWindowsHookExW(WH_GETMESSAGE, m_procedure, nullptr, thread.thread);
    const bool hooked = thread.hook;
    if (hooked) ++thread.referenceCount;
    ForgetUnused();
    return hooked;
}

void InputHook::ReleaseReference() {
    const Lock lock(m_lock);
    ThreadHook* const thread = Find();
    if (thread && --thread->referenceCount == 0) UnhookWindowsHookEx(std::exchange(thread->hook, nullptr));
    ForgetUnused();
}

IInputTarget* InputHook::GetTarget() {
    const Lock lock(m_lock);
    const ThreadHook* const thread = Find();
    return thread ? thread->target : nullptr;
}

void InputHook::SetTarget(IInputTarget* target) {
    const Lock lock(m_lock);
    ThisThread().target = target;
    ForgetUnused();
}

void InputHook::ClearTarget(const IInputTarget* target) {
    const Lock lock(m_lock);
    if (ThreadHook* const thread = Find(); thread && thread->target == target) thread->target = nullptr;
    ForgetUnused();
}

InputHook::ThreadHook* InputHook::Find() {
    const auto thread = std::ranges::find(m_threads, GetCurrentThreadId(), &ThreadHook::thread);
    return thread != m_threads.end() ? &*thread : nullptr;
}

InputHook::ThreadHook& InputHook::ThisThread() {
    if (ThreadHook* const thread = Find()) return *thread;
    return m_threads.emplace_back(ThreadHook{.thread = GetCurrentThreadId()});
}

void InputHook::ForgetUnused() {
    std::erase_if(m_threads, [](const ThreadHook& thread) { return !thread.referenceCount && !thread.target; });
}

LRESULT FilterInput(IInputTarget* target, int code, WPARAM removal, LPARAM record) {
    MSG* const message = reinterpret_cast<MSG*>(record);
    if (target && message && code >= 0 && removal == PM_REMOVE && Intercepts(*target, *message)) {
        Intercept(*target, *message);
    }
    return CallNextHookEx(nullptr, code, removal, record);
}
