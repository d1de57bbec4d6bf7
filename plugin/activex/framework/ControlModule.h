// The module of a control, and its class factories. Both are static objects whose construction does nothing.
#pragma once

#include <span>
#include <string>

#include "plugin/activex/framework/Com.h"

class COleObjectFactory : public IClassFactory {
public:
    const CLSID& ClassId() const { return m_classId; }

    // Writes or removes the class's machine-wide keys.
    virtual bool UpdateRegistry(bool registering) = 0;

    // A reference to a factory locks the module.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++g_moduleLockCount; }
    STDMETHODIMP_(ULONG) Release() override { return --g_moduleLockCount; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    STDMETHODIMP LockServer(BOOL lock) override;

protected:
    constexpr explicit COleObjectFactory(REFCLSID classId) : m_classId(classId) {}

    virtual ComPtr<IUnknown> CreateObject() = 0;

private:
    const CLSID m_classId;
};

class COleControlModule {
public:
    constexpr explicit COleControlModule(std::span<COleObjectFactory* const> factories) : m_factories(factories) {}

    // Takes back what would point into the module after it is unloaded.
    void ExitInstance();

    HRESULT GetClassObject(REFCLSID classId, REFIID iid, void** object);
    HRESULT CanUnloadNow() const { return g_moduleLockCount == 0 ? S_OK : S_FALSE; }
    // Stops at the first factory that fails.
    bool UpdateRegistryAll(bool registering);

private:
    const std::span<COleObjectFactory* const> m_factories;
};

// Empty when the module has no such string.
std::wstring LoadResourceString(UINT id);
// The same in memory that the caller frees with CoTaskMemFree. Null when there is no memory.
wchar_t* AllocateResourceString(UINT id);
