// An instance of the NPAPI plug-in. It takes over the window that the browser gives it, and ticks the runner from
// that window's timer.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "plugin/Module.h"
#include "plugin/Player.h"
#include "plugin/npapi/Browser.h"
#include "plugin/npapi/EventListeners.h"
#include "plugin/npapi/PluginInstance.h"
#include "plugin/npapi/SubclassedWindow.h"
#include "plugin/npapi/Variants.h"

class NPKOVPlayer3Ctrl final : public nsPluginInstanceBase,
                               public Player,
                               public std::enable_shared_from_this<NPKOVPlayer3Ctrl> {
public:
    explicit NPKOVPlayer3Ctrl(NPP npp);
    ~NPKOVPlayer3Ctrl() override;

    bool init(NPWindow* window) override;
    void shut() override;
    bool isInitialized() const override { return m_initialized; }
    NPError SetWindow(NPWindow* window) override;
    NPError GetValue(NPPVariable variable, void* value) override;
    // The methods are known from init to shut.
    bool HasMethod(NPIdentifier name) const override { return m_methods.contains(name); }
    bool Invoke(NPIdentifier name, const NPVariant* arguments, uint32_t count, NPVariant* result) override;

    void OnGameEvent(const wchar_t* game, const wchar_t* event, const wchar_t* param) override;

    HWND GetInputWindow() const override { return m_window.Get(); }
    void OnInterceptedInput(const MSG& message) override;

private:
    using Method = std::function<bool(VariantArguments& arguments, NPVariant& result)>;

    void Cleanup();

    // The window: NPKOVPlayer3Ctrl.cpp
    static LRESULT CALLBACK PluginWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void SubclassWindow(HWND window);
    void UnsubclassWindow();

    // Page script: NPKOVPlayer3CtrlScript.cpp
    // The caller owns the reference. Null when the browser cannot make the object.
    NPObject* GetScriptableObject();
    void RegisterMethods();
    void RegisterListenerMethod(const char* name, void (EventListeners::*change)(const std::string&, NPObject*));
    void FireToListeners(std::span<const NPVariant> arguments);
    void ReleaseEventListeners() { m_eventListeners.ReleaseAll(); }

    ModuleHold m_moduleHold;
    NPP m_npp;  // null after shut
    SubclassedWindow m_window;
    ObjectReference m_scriptObject;
    std::map<NPIdentifier, Method> m_methods;
    EventListeners m_eventListeners;
    bool m_initialized = false;
};
