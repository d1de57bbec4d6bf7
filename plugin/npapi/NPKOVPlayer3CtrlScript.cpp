// The instance toward page script: its methods and its event.
#include "plugin/npapi/NPKOVPlayer3Ctrl.h"
#include "plugin/npapi/ScriptableObject.h"
#include "runner/Text.h"

NPObject* NPKOVPlayer3Ctrl::GetScriptableObject() {
    if (!m_scriptObject) m_scriptObject.reset(NPN_CreateObject(m_npp, GetScriptObjectClass()));
    return m_scriptObject ? NPN_RetainObject(m_scriptObject.get()) : nullptr;
}

void NPKOVPlayer3Ctrl::RegisterMethods() {
    for (const ScriptMethod& method : ScriptMethods()) {
        m_methods[NPN_GetStringIdentifier(method.name)] = [this, &method](VariantArguments& arguments,
                                                                          NPVariant& result) {
            const ScriptCall call = method.bind(arguments);
            return call && WriteResult(call(*this), result);
        };
    }
    RegisterListenerMethod("attachEvent", &EventListeners::Attach);
    RegisterListenerMethod("detachEvent", &EventListeners::Detach);
}

void NPKOVPlayer3Ctrl::RegisterListenerMethod(const char* name,
                                              void (EventListeners::*change)(const std::string&, NPObject*)) {
    m_methods[NPN_GetStringIdentifier(name)] = [this, change](VariantArguments& arguments, NPVariant&) {
        std::string event;
        NPObject* function = nullptr;
        if (!arguments.Read(0, event) || event.empty() || !arguments.Read(1, function)) return false;
        (m_eventListeners.*change)(event, function);
        return true;
    };
}

bool NPKOVPlayer3Ctrl::Invoke(NPIdentifier name, const NPVariant* arguments, uint32_t count, NPVariant* result) {
    const auto found = m_methods.find(name);
    if (found == m_methods.end()) return false;
    const Method method = found->second;  // A copy: the call may lead to shut, which empties the map.
    VariantArguments reader(arguments, count);
    return result && method(reader, *result);
}

void NPKOVPlayer3Ctrl::OnGameEvent(const wchar_t* game, const wchar_t* event, const wchar_t* param) {
    if (!m_npp) return;
    const auto keepAlive = shared_from_this();
    const std::string texts[] = {WideToMultiByte(game, CP_UTF8), WideToMultiByte(event, CP_UTF8),
                                 WideToMultiByte(param, CP_UTF8)};
    const NPVariant arguments[] = {BorrowedString(texts[0]), BorrowedString(texts[1]), BorrowedString(texts[2])};
    FireToListeners(arguments);
}

void NPKOVPlayer3Ctrl::FireToListeners(std::span<const NPVariant> arguments) {
    m_eventListeners.Fire(m_npp, "OnGameEvent", arguments);
}
