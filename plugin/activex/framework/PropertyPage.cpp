#include "plugin/activex/framework/PropertyPage.h"

#include "plugin/Module.h"
#include "plugin/activex/framework/ControlModule.h"

HWND COlePropertyPage::CreatePageDialog(HWND parent) const {
    const DLGPROC leaveToTheSystem = [](HWND, UINT, WPARAM, LPARAM) CALLBACK -> INT_PTR { return FALSE; };
    return CreateDialogParamW(ThisModule(), MAKEINTRESOURCEW(m_info.dialogId), parent, leaveToTheSystem, 0);
}

// The size in pixels depends on the dialog's font, so a hidden copy is measured.
SIZE COlePropertyPage::MeasureDialog() const {
    RECT bounds{};
    if (const HWND dialog = CreatePageDialog(GetDesktopWindow())) {
        GetClientRect(dialog, &bounds);
        DestroyWindow(dialog);
    }
    return {bounds.right, bounds.bottom};
}

STDMETHODIMP COlePropertyPage::SetPageSite(IPropertyPageSite* site) {
    m_site = site;
    return S_OK;
}

STDMETHODIMP COlePropertyPage::Activate(HWND parent, LPCRECT position, BOOL) {
    if (!position) return E_POINTER;
    if (m_dialog) return E_UNEXPECTED;
    m_dialog = CreatePageDialog(parent);
    return m_dialog ? Move(position) : E_FAIL;
}

STDMETHODIMP COlePropertyPage::Deactivate() {
    if (!m_dialog) return E_UNEXPECTED;
    DestroyWindow(std::exchange(m_dialog, nullptr));
    return S_OK;
}

STDMETHODIMP COlePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    *info = {};
    info->cb = sizeof(*info);
    info->size = MeasureDialog();
    info->pszTitle = AllocateResourceString(m_info.captionId);
    return info->pszTitle ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP COlePropertyPage::Show(UINT command) {
    if (!m_dialog) return E_UNEXPECTED;
    ShowWindow(m_dialog, static_cast<int>(command));
    return S_OK;
}

STDMETHODIMP COlePropertyPage::Move(LPCRECT position) {
    if (!position) return E_POINTER;
    if (!m_dialog) return E_UNEXPECTED;
    const auto [left, top, right, bottom] = *position;
    MoveWindow(m_dialog, left, top, right - left, bottom - top, TRUE);
    return S_OK;
}

STDMETHODIMP COlePropertyPage::TranslateAccelerator(MSG* message) {
    if (!message) return E_POINTER;
    return m_site && m_site->TranslateAccelerator(message) == S_OK ? S_OK : S_FALSE;
}
