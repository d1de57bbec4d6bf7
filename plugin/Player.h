// What an instance of the plug-in is under either front end: a runner, a key filter, and the methods through which
// page script drives the two. It belongs to the user-interface thread of its page.
//
// Page script runs inside OnGameEvent and may have the instance destroyed. A front end therefore holds a reference
// to its instance whenever it enters it from outside.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

#include "plugin/InputHook.h"
#include "plugin/KeyFilter.h"
#include "plugin/ScriptMethods.h"
#include "runner/GameLoader.h"
#include "runner/IKOVPlayer3Ctrl.h"

class Player : public IKOVPlayer3Ctrl, public IInputTarget {
public:
    // The script methods. Narrow texts are in the front end's code page.
    bool ClearPassKey();
    bool AddPassKey(uint32_t uKey, bool bCtrl, bool bAlt, bool bShift);
    bool RemovePassKey(uint32_t uKey, bool bCtrl, bool bAlt, bool bShift);
    bool IsPassKey(uint32_t uKey, bool bCtrl, bool bAlt, bool bShift);
    bool ClearInterceptKey();
    bool AddInterceptKey(uint32_t uKey, bool bCtrl, bool bAlt, bool bShift);
    bool RemoveInterceptKey(uint32_t uKey, bool bCtrl, bool bAlt, bool bShift);
    bool IsInterceptKey(uint32_t uKey, bool bCtrl, bool bAlt, bool bShift);
    bool SetPassAllKey(bool bPass);
    bool IsPassAllKey();
    bool SetInterceptAllKey(bool bIntercept);
    bool IsInterceptAllKey();
    bool SetInterceptMouseMessage(bool bIntercept);
    bool IsInterceptMouseMessage();
    std::wstring GameStart(const PathName& product, const std::string& icon, const PathName& loader,
                           const std::string& param);
    bool GameStop(const std::string& game);
    std::wstring GetVersion();
    bool FireGameEvent(const std::wstring& game, const std::wstring& event, const std::wstring& param);
    bool CanStartGameLoader(const PathName& product, const std::string& icon, const PathName& loader,
                            const std::string& param);
    bool StartGameLoader(const PathName& product, const std::string& icon, const PathName& loader,
                         const std::string& param);

    const KeyFilter& GetKeyFilter() const override { return m_keyFilter; }

protected:
    explicit Player(InputHook& hook) : m_hook(hook) {}
    ~Player() = default;

    // Starts the runner in `window`, takes a reference on the hook and starts the ticks.
    void Start(HWND window, bool inIE);
    // Ends every game, stops being the input target, gives the hook back and empties the key lists. Safe to repeat.
    void Stop();

    // Of the calling thread's hook, which must be the instance's own thread.
    void BecomeInputTarget() { m_hook.SetTarget(this); }
    void StopBeingInputTarget() { m_hook.ClearTarget(this); }

    // The window gets WM_TIMER as often as the system allows.
    static void StartTicks(HWND window);
    static void StopTicks(HWND window);

    // Whether the instance's window answers the message with 0 and does nothing else.
    static bool Swallows(UINT message, LPARAM lParam);

    GameLoader m_gameLoader;
    KeyFilter m_keyFilter;

private:
    InputHook& m_hook;
    bool m_hookRegistered = false;
};

// Copies the plug-in's version, terminated. False without a buffer.
bool GetPlayerVersion(std::span<wchar_t> buffer);
