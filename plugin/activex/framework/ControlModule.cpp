#include "plugin/activex/framework/ControlModule.h"

#include <algorithm>

#include "plugin/Module.h"
#include "plugin/activex/framework/Control.h"

STDMETHODIMP COleObjectFactory::QueryInterface(REFIID iid, void** object) {
    return ReturnInterface(object, iid == IID_IUnknown || iid == IID_IClassFactory ? this : nullptr);
}

STDMETHODIMP COleObjectFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (outer) return Fail(object, CLASS_E_NOAGGREGATION);
    return CreateObject()->QueryInterface(iid, object);
}

STDMETHODIMP COleObjectFactory::LockServer(BOOL lock) {
    g_moduleLockCount += lock ? 1 : -1;
    return S_OK;
}

void COleControlModule::ExitInstance() {
    COleControl::UnregisterWindowClass();
}

HRESULT COleControlModule::GetClassObject(REFCLSID classId, REFIID iid, void** object) {
    for (COleObjectFactory* const factory : m_factories) {
        if (factory->ClassId() == classId) return factory->QueryInterface(iid, object);
    }
    return Fail(object, CLASS_E_CLASSNOTAVAILABLE);
}

bool COleControlModule::UpdateRegistryAll(bool registering) {
    return std::ranges::all_of(m_factories, [=](auto* factory) { return factory->UpdateRegistry(registering); });
}

std::wstring LoadResourceString(UINT id) {
    // Given no room, LoadStringW points at the resource itself.
    const wchar_t* text = nullptr;
    const int length = LoadStringW(ThisModule(), id, reinterpret_cast<wchar_t*>(&text), 0);
    return length > 0 ? std::wstring(text, length) : std::wstring();
}

wchar_t* AllocateResourceString(UINT id) {
    const std::wstring text = LoadResourceString(id);
    auto* const copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) std::copy_n(text.c_str(), text.size() + 1, copy);
    return copy;
}
