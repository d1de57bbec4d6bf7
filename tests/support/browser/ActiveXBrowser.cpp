/*
 * Embeds the control in an ATL host window, calls its methods through IDispatch and forwards its
 * event to the embedding's onEvent. Script values become VARIANTs on the way in and are copied
 * back out of them, so no COM memory outlives a call. An EventSink refers back to its embedding,
 * which is why Destroy disconnects it before it lets go of the control and the window.
 */
#include "tests/support/browser/ActiveXBrowser.h"

#include <olectl.h>

#include <utility>

#include "runner/Export.h"

namespace Testing {
namespace {

// The message carries the result as a signed decimal: E_FAIL reads as -2147467259.
void Check(HRESULT result, const std::string& step) {
    if (FAILED(result)) throw std::runtime_error(step + " failed with " + std::to_string(result));
}

// The null kind falls through every test and stays VT_NULL. A string is a fresh allocation, which
// the caller must free with VariantClear.
VARIANT ToVariant(const ScriptValue& value) {
    VARIANT variant{};
    variant.vt = VT_NULL;
    if (const auto* flag = std::get_if<bool>(&value)) {
        variant.vt = VT_BOOL;
        variant.boolVal = *flag ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (const auto* integer = std::get_if<int32_t>(&value)) {
        variant.vt = VT_I4;
        variant.lVal = *integer;
    } else if (const auto* number = std::get_if<double>(&value)) {
        variant.vt = VT_R8;
        variant.dblVal = *number;
    } else if (const auto* text = std::get_if<std::wstring>(&value)) {
        variant.vt = VT_BSTR;
        // As script engines may, and whole, as a page's string may hold a NUL.
        variant.bstrVal = text->empty() ? nullptr : SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
    }
    return variant;
}

// Strings are copied by their stored length, so a NUL within one survives. Types other than
// booleans and strings, numbers included, come back as script's null.
ScriptValue FromVariant(const VARIANT& variant) {
    if (variant.vt == VT_BOOL && variant.boolVal == VARIANT_TRUE) return true;
    if (variant.vt == VT_BOOL && variant.boolVal == VARIANT_FALSE) return false;
    if (variant.vt == VT_BSTR) return std::wstring(variant.bstrVal, SysStringLen(variant.bstrVal));
    return {};
}

class EventSink final : public IDispatch {
public:
    EventSink(Embedding& embedding, REFIID events) : m_embedding(embedding), m_events(events) {}

    // A connection point may ask for the event interface by its own IID rather than for IDispatch,
    // so both lead to this object.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        *object = iid == IID_IUnknown || iid == IID_IDispatch || iid == m_events ? this : nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID event, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        if (event != 1 || parameters->cArgs != 3) return DISP_E_MEMBERNOTFOUND;
        // Dispatch arguments arrive last first: of three, the game is at index 2, the event at 1
        // and the param at 0.
        const auto text = [&](int place) { return std::get<std::wstring>(FromVariant(parameters->rgvarg[place])); };
        m_embedding.onEvent({text(2), text(1), text(0)});
        return S_OK;
    }

private:
    Embedding& m_embedding;
    const IID m_events;
    // Starts at zero, so the first ComPtr that takes the raw pointer holds the only reference.
    ULONG m_references = 0;
};

ComPtr<IUnknown> CreateControlIn(HWND element) {
    HRESULT(WINAPI * create)(LPCOLESTR, HWND, IStream*, IUnknown**, IUnknown**, REFIID, IUnknown*) = nullptr;
    if (!FindExport(LoadLibraryW(L"atl100.dll"), "AtlAxCreateControlEx", create)) Check(E_FAIL, "loading ATL");
    ComPtr<IUnknown> control;
    // IID_NULL asks ATL for no event connection of its own; ConnectToEvents makes it later.
    Check(create(kControlProgId, element, nullptr, nullptr, &control, IID_NULL, nullptr), "creating the control");
    return control;
}

}  // namespace

HRESULT CallDispatch(IDispatch& object, const std::string& method, const std::vector<ScriptValue>& arguments,
                     ScriptValue& result) {
    // Widens character by character, which is right for ASCII names only.
    std::wstring name(method.begin(), method.end());
    wchar_t* names = name.data();
    DISPID id = 0;
    if (const HRESULT found = object.GetIDsOfNames(IID_NULL, &names, 1, 0, &id); FAILED(found)) return found;

    std::vector<VARIANT> reversed;
    // IDispatch wants the last argument first, so each goes in at the front: a call with (a, b)
    // passes the array b, a.
    for (const ScriptValue& argument : arguments) reversed.insert(reversed.begin(), ToVariant(argument));
    DISPPARAMS parameters{reversed.data(), nullptr, reversed.size(), 0};
    VARIANT answer{};
    const HRESULT status = object.Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &parameters, &answer, nullptr, nullptr);
    // Copies the answer's text before VariantClear frees it. An answer that the call left empty
    // gives null.
    result = FromVariant(answer);
    VariantClear(&answer);
    for (VARIANT& argument : reversed) VariantClear(&argument);
    return status;
}

ActiveXEmbedding::ActiveXEmbedding(HWND parent)
    : m_element(CreatePageWindow(parent)), m_control(CreateControlIn(m_element)) {
    ConnectToEvents();
}

void ActiveXEmbedding::ConnectToEvents() {
    IID events;
    // The control itself names its default event interface, so no IID is fixed here.
    Check(As<IProvideClassInfo2>(m_control)->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), "GetGUID");
    Check(As<IConnectionPointContainer>(m_control)->FindConnectionPoint(events, &m_events), "FindConnectionPoint");
    // This pointer's reference ends with the function; from then on the one taken by the
    // connection point keeps the sink alive.
    const ComPtr<IDispatch> sink = new EventSink(*this, events);
    Check(m_events->Advise(sink.Get(), &m_cookie), "Advise");
}

std::optional<ScriptValue> ActiveXEmbedding::Call(const std::string& method,
                                                  const std::vector<ScriptValue>& arguments) {
    // No reference is held for the call, so that Destroy from within it takes the last one outside the control.
    IDispatch* const dispatch = As<IDispatch>(m_control).Get();
    // A failed lookup of the name and a failed call both end as nothing, while a method without a
    // result gives a null value. After Destroy, As throws, since m_control is empty.
    ScriptValue result;
    return SUCCEEDED(CallDispatch(*dispatch, method, arguments, result)) ? std::optional(result) : std::nullopt;
}

void ActiveXEmbedding::Destroy() {
    // An empty m_control marks an instance already taken down, so a repeated call ends here.
    if (!m_control) return;
    // The sink holds a plain reference to this embedding, so it is disconnected first. The
    // temporary keeps the connection point alive until Unadvise returns.
    std::exchange(m_events, nullptr)->Unadvise(m_cookie);
    m_control.Reset();
    // The container closes and releases the control as its window goes.
    DestroyWindow(std::exchange(m_element, nullptr));
}

HWND ActiveXEmbedding::PluginWindow() const {
    HWND window = nullptr;
    As<IOleWindow>(m_control)->GetWindow(&window);
    return window;
}

}  // namespace Testing
