// The message hook that applies a key filter before the browser sees the input. A browser may run its pages on
// several threads of one process, and a message hook belongs to one thread: so each front end has a hook and a
// target on every thread that holds one of its instances, shared by that thread's instances. Whatever a thread's
// hook consults was made on that thread, and lives there.
#pragma once

#include <windows.h>

#include <vector>

#include "plugin/KeyFilter.h"

// The instance whose filter decides.
class IInputTarget {
public:
    virtual const KeyFilter& GetKeyFilter() const = 0;
    virtual HWND GetInputWindow() const = 0;
    // May destroy the target.
    virtual void OnInterceptedInput(const MSG& message) = 0;

protected:
    ~IInputTarget() = default;
};

class InputHook {
public:
    // `procedure` hands its arguments to FilterInput, together with GetTarget.
    constexpr explicit InputHook(HOOKPROC procedure) : m_procedure(procedure) {}

    // The first reference of a thread installs the hook for it. When that fails, none is taken.
    bool AddReference();
    void ReleaseReference();

    // The calling thread's target, or null.
    IInputTarget* GetTarget();
    void SetTarget(IInputTarget* target);
    // Nothing when `target` is not the calling thread's.
    void ClearTarget(const IInputTarget* target);

private:
    struct ThreadHook {
        DWORD thread = 0;
        HHOOK hook = nullptr;
        unsigned referenceCount = 0;
        IInputTarget* target = nullptr;
    };

    class Lock;

    // The calling thread's. Under m_lock, as are the two below.
    ThreadHook* Find();
    // The same, made when there is none.
    ThreadHook& ThisThread();
    // Lets go of the threads that need the hook no more.
    void ForgetUnused();

    const HOOKPROC m_procedure;
    SRWLOCK m_lock = SRWLOCK_INIT;  // guards m_threads; the list changes on any thread, an entry only on its own
    std::vector<ThreadHook> m_threads;
};

// A WH_GETMESSAGE procedure. `target` may be null.
LRESULT FilterInput(IInputTarget* target, int code, WPARAM removal, LPARAM record);
