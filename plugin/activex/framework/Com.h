// What every COM class of the module is built from.
#pragma once

#include <windows.h>

#include <ocidl.h>
#include <olectl.h>
#include <wrl/client.h>

#include <atomic>
#include <string>
#include <utility>

#include "runner/Text.h"

using Microsoft::WRL::ComPtr;

// Null when the object is null or lacks the interface.
template <typename Interface>
ComPtr<Interface> Query(IUnknown* object, REFIID iid = __uuidof(Interface)) {
    void* result = nullptr;
    ComPtr<Interface> pointer;
    if (object && SUCCEEDED(object->QueryInterface(iid, &result))) {
        *pointer.GetAddressOf() = static_cast<Interface*>(result);
    }
    return pointer;
}

// Writes a method's out parameter; a ComPtr's receiver gets a reference of its own.
template <typename Out, typename Value>
HRESULT Return(Out* out, const Value& value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

template <typename Out, typename Interface>
HRESULT Return(Out** out, const ComPtr<Interface>& value) {
    if (out && value) value->AddRef();
    return Return(out, value.Get());
}

// The same for a method that fails: its out parameter is emptied.
template <typename Out>
HRESULT Fail(Out* out, HRESULT error) {
    if (out) *out = {};
    return error;
}

// Ends QueryInterface with the interface that was found, or null.
inline HRESULT ReturnInterface(void** out, IUnknown* found) {
    return found ? Return(out, ComPtr<IUnknown>(found)) : Fail(out, E_NOINTERFACE);
}

// DllCanUnloadNow refuses while any lock is held.
inline std::atomic<long> g_moduleLockCount = 0;

// IUnknown for a class with these interfaces. Every object locks the module. Made with MakeComObject.
template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        return ReturnInterface(object, GetInterface(iid));
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    STDMETHODIMP_(ULONG) Release() override {
        if (const ULONG left = --m_references) return left;
        m_references = 1;  // References that come and go during the destruction must not start another.
        delete this;
        --g_moduleLockCount;
        return 0;
    }

    IUnknown* GetUnknown() { return static_cast<First*>(this); }

protected:
    ComObject() { ++g_moduleLockCount; }
    virtual ~ComObject() = default;

    // Adds no reference. An override adds the bases of the listed interfaces, and nested objects.
    virtual IUnknown* GetInterface(REFIID iid) {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(First)) return GetUnknown();
        IUnknown* found = nullptr;
        ((found = iid == __uuidof(Rest) ? static_cast<Rest*>(this) : found), ...);
        return found;
    }

    // For a call that runs the container's code, which may let go of its last reference.
    [[nodiscard]] ComPtr<IUnknown> KeepAlive() { return GetUnknown(); }

private:
    std::atomic<ULONG> m_references = 0;
};

template <typename Class, typename... Arguments>
ComPtr<Class> MakeComObject(Arguments&&... arguments) {
    return new Class(std::forward<Arguments>(arguments)...);
}

// An interface that is a member of another object, and shares that object's identity and life.
template <typename Interface>
class NestedObject : public Interface {
public:
    explicit NestedObject(IUnknown& outer) : m_outer(outer) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override { return m_outer.QueryInterface(iid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_outer.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_outer.Release(); }

protected:
    IUnknown& m_outer;
};

// A VARIANT that frees what it holds. An array of them is an array of VARIANTs.
class Variant : public VARIANT {
public:
    Variant() { VariantInit(this); }
    explicit Variant(const wchar_t* text) {
        vt = VT_BSTR;
        bstrVal = SysAllocString(text);
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(this); }
};
static_assert(sizeof(Variant) == sizeof(VARIANT));

inline std::wstring GuidText(REFGUID guid) {
    return AnsiToWide(GuidToString(guid));
}
