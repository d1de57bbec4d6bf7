// The control as an object embedded in its container.
#include <algorithm>

#include "plugin/activex/framework/Control.h"
#include "plugin/activex/framework/ControlModule.h"

STDMETHODIMP COleControl::SetClientSite(IOleClientSite* site) {
    const auto keepAlive = KeepAlive();
    if (site != m_clientSite.Get()) InPlaceDeactivate();
    m_clientSite = site;
    OnSetClientSite();
    return S_OK;
}

STDMETHODIMP COleControl::Close(DWORD saveOption) {
    const auto keepAlive = KeepAlive();
    OnClose(saveOption);
    return S_OK;
}

void COleControl::OnClose(DWORD saveOption) {
    InPlaceDeactivate();
    if (const auto site = m_clientSite; site && m_modified && saveOption != OLECLOSE_NOSAVE) site->SaveObject();
    if (m_adviseHolder) m_adviseHolder->SendOnClose();
}

STDMETHODIMP COleControl::DoVerb(LONG verb, MSG*, IOleClientSite*, LONG, HWND parent, LPCRECT) {
    const auto keepAlive = KeepAlive();
    switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_UIACTIVATE:
            return OnActivateInPlace(/*uiActivate=*/true);
        case OLEIVERB_INPLACEACTIVATE:
            return OnActivateInPlace(/*uiActivate=*/false);
        case OLEIVERB_HIDE:
            UIDeactivate();
            return OnHide();
        case OLEIVERB_PROPERTIES:
            return OnProperties(parent);
        default:
            if (verb < 0) return E_NOTIMPL;
            // OLE has a verb that the object does not know stand for the primary one.
            const HRESULT result = OnActivateInPlace(/*uiActivate=*/true);
            return FAILED(result) ? result : OLEOBJ_S_INVALIDVERB;
    }
}

HRESULT COleControl::OnProperties(HWND parent) {
    const auto site = Query<IOleControlSite>(m_clientSite.Get());
    if (site && SUCCEEDED(site->ShowPropertyFrame())) return S_OK;

    const std::span<const CLSID> pages = GetPropPageIDs();
    IUnknown* self = GetUnknown();
    return OleCreatePropertyFrame(parent, 0, 0, LoadResourceString(m_info.userTypeNameId).c_str(), 1, &self,
                                  pages.size(), const_cast<CLSID*>(pages.data()), LOCALE_USER_DEFAULT, 0, nullptr);
}

STDMETHODIMP COleControl::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    const std::span<const CLSID> ids = GetPropPageIDs();
    auto* const copy = static_cast<CLSID*>(CoTaskMemAlloc(ids.size_bytes()));
    if (!copy) return Fail(pages, E_OUTOFMEMORY);
    std::ranges::copy(ids, copy);
    return Return(pages, CAUUID{ids.size(), copy});
}

STDMETHODIMP COleControl::GetUserType(DWORD, LPOLESTR* name) {
    if (!name) return E_POINTER;
    *name = AllocateResourceString(m_info.userTypeNameId);
    return *name ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP COleControl::SetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    if (size->cx != m_extent.cx || size->cy != m_extent.cy) m_modified = true;
    m_extent = *size;
    return S_OK;
}

STDMETHODIMP COleControl::GetExtent(DWORD aspect, SIZEL* size) {
    return aspect == DVASPECT_CONTENT ? Return(size, m_extent) : DV_E_DVASPECT;
}

STDMETHODIMP COleControl::Advise(IAdviseSink* sink, DWORD* cookie) {
    if (!m_adviseHolder && FAILED(CreateOleAdviseHolder(&m_adviseHolder))) return Fail(cookie, E_OUTOFMEMORY);
    return m_adviseHolder->Advise(sink, cookie);
}

STDMETHODIMP COleControl::Unadvise(DWORD cookie) {
    return m_adviseHolder ? m_adviseHolder->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

STDMETHODIMP COleControl::EnumAdvise(IEnumSTATDATA** connections) {
    return m_adviseHolder ? m_adviseHolder->EnumAdvise(connections) : Fail(connections, S_OK);
}

STDMETHODIMP COleControl::GetControlInfo(CONTROLINFO* info) {
    return Return(info, CONTROLINFO{.cb = sizeof(CONTROLINFO), .hAccel = nullptr, .cAccel = 0, .dwFlags = 0});
}
