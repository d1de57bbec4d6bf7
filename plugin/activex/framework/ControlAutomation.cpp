// The control toward script: its methods, its type information and its events.
#include <algorithm>

#include "plugin/Module.h"
#include "plugin/activex/framework/Control.h"

HRESULT COleControl::LoadTypeInfo(REFGUID type, LCID locale, ITypeInfo** info) const {
    if (!info) return E_POINTER;
    const auto& [id, majorVersion, minorVersion] = m_info.typeLibrary;
    ComPtr<ITypeLib> library;
    HRESULT result = LoadRegTypeLib(id, majorVersion, minorVersion, locale, &library);
    // A host that loads the module by its path needs no registration.
    if (FAILED(result)) result = LoadTypeLibEx(LongModulePath().c_str(), REGKIND_NONE, &library);
    return FAILED(result) ? Fail(info, result) : library->GetTypeInfoOfGuid(type, info);
}

STDMETHODIMP COleControl::GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) {
    return index == 0 ? LoadTypeInfo(m_info.dispatchInterface, locale, info) : Fail(info, DISP_E_BADINDEX);
}

STDMETHODIMP COleControl::GetClassInfo(ITypeInfo** info) {
    return LoadTypeInfo(m_info.classId, GetUserDefaultLCID(), info);
}

STDMETHODIMP COleControl::GetGUID(DWORD kind, GUID* guid) {
    return kind == GUIDKIND_DEFAULT_SOURCE_DISP_IID ? Return(guid, m_info.eventInterface) : Fail(guid, E_INVALIDARG);
}

STDMETHODIMP COleControl::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids || count == 0 || !names[0]) return E_INVALIDARG;
    // Any further names are those of parameters, which cannot be given by name.
    std::fill_n(ids, count, DISPID_UNKNOWN);
    ids[0] = FindMethod(names[0]).value_or(DISPID_UNKNOWN);
    return count == 1 && ids[0] != DISPID_UNKNOWN ? S_OK : DISP_E_UNKNOWNNAME;
}

STDMETHODIMP COleControl::Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                                 EXCEPINFO*, UINT* badArgument) {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (!parameters || (parameters->cArgs > 0 && !parameters->rgvarg)) return E_INVALIDARG;
    if (parameters->cNamedArgs > 0) return DISP_E_NONAMEDARGS;

    const auto keepAlive = KeepAlive();
    Variant unwantedResult;
    UINT unwantedIndex = 0;
    if (result) VariantInit(result);
    return InvokeMethod(member, {parameters->rgvarg, parameters->cArgs}, result ? *result : unwantedResult,
                        badArgument ? *badArgument : unwantedIndex);
}

STDMETHODIMP COleControl::EnumConnectionPoints(IEnumConnectionPoints** points) {
    return Return(points, m_events.EnumerateSelf());
}

STDMETHODIMP COleControl::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (iid != m_events.Events()) return Fail(point, CONNECT_E_NOCONNECTION);
    return Return(point, ComPtr<IConnectionPoint>(&m_events));
}
