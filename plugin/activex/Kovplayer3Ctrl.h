// The ActiveX control. It makes its window as soon as it has a client site, so that a page can start a game before
// the control is shown, and ticks the runner from that window's timer.
#pragma once

#include <windows.h>

#include <objsafe.h>

#include "plugin/Player.h"
#include "plugin/activex/framework/Control.h"

class Ckovplayer3Ctrl final : public COleControl, public Player {
public:
    Ckovplayer3Ctrl();

    void OnGameEvent(const wchar_t* game, const wchar_t* event, const wchar_t* param) override;

    HWND GetInputWindow() const override { return GetControlWindow(); }
    void OnInterceptedInput(const MSG& message) override;

private:
    // Safe for any script and any data. The answers are fixed.
    class XObjectSafety final : public NestedObject<IObjectSafety> {
    public:
        using NestedObject::NestedObject;

        STDMETHODIMP GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
        STDMETHODIMP SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;
    };

    ~Ckovplayer3Ctrl() override;

    // Its life and its window: Kovplayer3Ctrl.cpp
    void PreCreateWindow(CREATESTRUCTW& creation) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool PreTranslateMessage(const MSG& message) override;
    // The runner's windows cover the client area.
    void OnDraw(HDC, const RECT&) override {}
    void OnSetClientSite() override;
    HRESULT OnActivateInPlace(bool uiActivate) override;
    void OnDeactivateInPlace() override;
    HRESULT OnHide() override;
    void OnClose(DWORD saveOption) override;
    DWORD GetControlFlags() const override { return COleControl::GetControlFlags() | noFlickerActivate; }
    std::span<const CLSID> GetPropPageIDs() const override;
    void DoPropExchange(CPropExchange& exchange) override;

    void OnCreate();
    void OnTimer();
    // Safe to repeat. The timer runs on until the window is destroyed.
    void Cleanup();

    // Page script: Kovplayer3CtrlScript.cpp
    IUnknown* GetInterface(REFIID iid) override;
    std::optional<DISPID> FindMethod(const wchar_t* name) const override;
    HRESULT InvokeMethod(DISPID id, std::span<VARIANT> reversedArguments, VARIANT& result, UINT& badArgument) override;

    XObjectSafety m_objectSafety;
    bool m_initialized = false;
};
