// The control toward page script: its methods, its event and its safety.
#include <cmath>

#include "plugin/ScriptMethods.h"
#include "plugin/activex/Identity.h"
#include "plugin/activex/Kovplayer3Ctrl.h"

namespace {

constexpr DISPID kFirstMethodId = 1;

// Coerces each argument as Automation does. Narrow texts are in the system code page.
class DispatchArguments final : public IScriptArguments {
public:
    // There are as many arguments as will be read. `badArgument` gets the place of the one that fails.
    DispatchArguments(std::span<VARIANT> reversedArguments, UINT& badArgument)
        : m_reversedArguments(reversedArguments), m_badArgument(badArgument) {}

    HRESULT Error() const { return m_error; }

    bool Read(size_t index, uint32_t& keyCode) override {
        Variant value;
        if (!Coerce(index, VT_UI4, value)) return false;
        keyCode = value.ulVal;
        return true;
    }

    bool Read(size_t index, bool& flag) override {
        Variant value;
        if (!Coerce(index, VT_BOOL, value)) return false;
        flag = value.boolVal != VARIANT_FALSE;
        return true;
    }

    bool Read(size_t index, std::string& text) override {
        std::wstring wide;
        if (!Read(index, wide)) return false;
        text = WideToMultiByte(wide.c_str(), CP_ACP);
        return true;
    }

    bool Read(size_t index, PathName& name) override {
        Variant value;
        if (!Coerce(index, VT_BSTR, value)) return false;
        // Whole: the end of a BSTR is its length, not its first NUL.
        const std::wstring wide(value.bstrVal ? value.bstrVal : L"", SysStringLen(value.bstrVal));
        name.text = WideToAnsiExactly(wide.c_str());
        name.refused = wide.find(L'\0') != wide.npos || (name.text.empty() && !wide.empty());
        return true;
    }

    bool Read(size_t index, std::wstring& text) override {
        Variant value;
        if (!Coerce(index, VT_BSTR, value)) return false;
        text = value.bstrVal ? value.bstrVal : L"";
        return true;
    }

private:
    bool Coerce(size_t index, VARTYPE type, Variant& value) {
        const size_t place = m_reversedArguments.size() - 1 - index;
        VARIANT& argument = m_reversedArguments[place];
        // Automation's range check lets a NaN through.
        const bool isNoKeyCode = type == VT_UI4 && argument.vt == VT_R8 && std::isnan(argument.dblVal);
        m_error = isNoKeyCode ? DISP_E_OVERFLOW : VariantChangeType(&value, &argument, 0, type);
        if (FAILED(m_error)) m_badArgument = place;
        return SUCCEEDED(m_error);
    }

    const std::span<VARIANT> m_reversedArguments;
    UINT& m_badArgument;
    HRESULT m_error = S_OK;
};

HRESULT WriteResult(const ScriptResult& result, VARIANT& variant) {
    if (const bool* const flag = std::get_if<bool>(&result)) {
        variant.vt = VT_BOOL;
        variant.boolVal = *flag ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    variant.vt = VT_BSTR;
    variant.bstrVal = SysAllocString(std::get<std::wstring>(result).c_str());
    return variant.bstrVal ? S_OK : E_OUTOFMEMORY;
}

// 0 for an interface about which nothing is promised.
DWORD SafetyOption(REFIID iid) {
    if (iid == IID_IDispatch) return INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    const bool persists = iid == IID_IPersistPropertyBag || iid == IID_IPersistStreamInit ||
                          iid == IID_IPersistStorage || iid == IID_IPersistMemory;
    return persists ? INTERFACESAFE_FOR_UNTRUSTED_DATA : 0;
}

}  // namespace

IUnknown* Ckovplayer3Ctrl::GetInterface(REFIID iid) {
    return iid == IID_IObjectSafety ? &m_objectSafety : COleControl::GetInterface(iid);
}

std::optional<DISPID> Ckovplayer3Ctrl::FindMethod(const wchar_t* name) const {
    DISPID id = kFirstMethodId;
    for (const ScriptMethod& method : ScriptMethods()) {
        if (_wcsicmp(name, AnsiToWide(method.name).c_str()) == 0) return id;
        ++id;
    }
    return std::nullopt;
}

HRESULT Ckovplayer3Ctrl::InvokeMethod(DISPID id, std::span<VARIANT> reversedArguments, VARIANT& result,
                                      UINT& badArgument) {
    if (id < kFirstMethodId || id - kFirstMethodId >= std::ssize(ScriptMethods())) return DISP_E_MEMBERNOTFOUND;
    const ScriptMethod& method = ScriptMethods()[id - kFirstMethodId];
    if (reversedArguments.size() != method.parameterCount) return DISP_E_BADPARAMCOUNT;

    DispatchArguments arguments(reversedArguments, badArgument);
    const ScriptCall call = method.bind(arguments);
    if (!call) return arguments.Error();
    // A control that was closed but still has its window comes back to life.
    if (method.needsInitialization && !m_initialized && GetControlWindow()) {
        SendMessageW(GetControlWindow(), WM_CREATE, 0, 0);
    }
    return WriteResult(call(*this), result);
}

void Ckovplayer3Ctrl::OnGameEvent(const wchar_t* game, const wchar_t* event, const wchar_t* param) {
    Variant reversedArguments[] = {Variant(param), Variant(event), Variant(game)};
    FireEvent(kOnGameEventId, reversedArguments);
}

STDMETHODIMP Ckovplayer3Ctrl::XObjectSafety::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) {
    if (!supported || !enabled) return E_POINTER;
    *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    *enabled = SafetyOption(iid);
    return *enabled ? S_OK : E_NOINTERFACE;
}

STDMETHODIMP Ckovplayer3Ctrl::XObjectSafety::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) {
    return mask == enabled && (mask == 0 || mask == SafetyOption(iid)) ? S_OK : E_FAIL;
}
