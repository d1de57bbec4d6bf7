// A property page that shows a dialog resource and edits nothing.
#pragma once

#include "plugin/activex/framework/ClassInfo.h"
#include "plugin/activex/framework/Com.h"

class COlePropertyPage : public ComObject<IPropertyPage> {
protected:
    // `info` is static.
    explicit COlePropertyPage(const PropertyPageInfo& info) : m_info(info) {}
    ~COlePropertyPage() override { Deactivate(); }

private:
    HWND CreatePageDialog(HWND parent) const;
    SIZE MeasureDialog() const;

    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
    STDMETHODIMP Activate(HWND parent, LPCRECT position, BOOL) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
    STDMETHODIMP SetObjects(ULONG, IUnknown**) override { return S_OK; }
    STDMETHODIMP Show(UINT command) override;
    STDMETHODIMP Move(LPCRECT position) override;
    STDMETHODIMP IsPageDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override { return S_OK; }
    STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG* message) override;

    const PropertyPageInfo& m_info;
    ComPtr<IPropertyPageSite> m_site;
    HWND m_dialog = nullptr;  // from Activate to Deactivate
};
