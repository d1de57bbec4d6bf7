// The message hook that applies a key filter before the browser sees the input. Each front end has one hook, shared
// by its instances, and one target. All of it belongs to the user-interface thread.
#pragma once

#include <windows.h>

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
    // `procedure` hands its arguments to FilterInput, together with its front end's target.
    constexpr explicit InputHook(HOOKPROC procedure) : m_procedure(procedure) {}

    // The first reference installs the hook for the calling thread. When that fails, none is taken.
    bool AddReference();
    void ReleaseReference();

private:
    const HOOKPROC m_procedure;
    HHOOK m_hook = nullptr;
    unsigned m_referenceCount = 0;
};

// A WH_GETMESSAGE procedure. `target` may be null.
LRESULT FilterInput(IInputTarget* target, int code, WPARAM removal, LPARAM record);
