// Self-registration. An administrator registers the classes for the whole machine; whenever that registration is not
// this module's, complete, the user gets a copy of their own.
#include <windows.h>

#include <comcat.h>
#include <objsafe.h>

#include <string_view>

#include "Settings.h"
#include "plugin/activex/Application.h"
#include "plugin/activex/BrowserPluginKey.h"
#include "plugin/activex/Identity.h"
#include "plugin/activex/framework/ClassKeys.h"
#include "runner/Process.h"
#include "runner/Registry.h"

namespace {

// Where Internet Explorer keeps whether the user has disabled an add-on, and on which sites it may run.
constexpr const wchar_t* kAddOnSettingsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Settings";
constexpr const wchar_t* kAddOnStatsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats";

constexpr const wchar_t* kAllowedDomains[] = {KOV_ALLOWED_DOMAINS};

constexpr struct {
    const CATID& id;
    std::wstring_view description;
} kCategories[] = {
    {CATID_SafeForInitializing, L"Controls safely initializable from persistent data!"},
    {CATID_SafeForScripting, L"Controls safely scriptable!"},
};

// Not the control's id, but installed copies have their categories there. A browser learns of the control's safety
// from IObjectSafety.
constexpr const CLSID& kCategorizedClass = kPropertyPage.classId;

KeyTree LibraryKeys() {
    return TypeLibraryKeys(kTypeLibrary, L"kovplayer3 ActiveX Control module");
}

KeyTree CategoryKeys() {
    KeyTree tree{L"CLSID\\" + GuidText(kCategorizedClass), {}};
    for (const auto& category : kCategories) tree.rows.push_back({L"Implemented Categories\\" + GuidText(category.id)});
    return tree;
}

// All that a browser needs to create the control.
ClassKeys ModuleClassKeys() {
    ClassKeys keys = {
        DispatchInterfaceKeys(kControl.dispatchInterface, L"_Dkovplayer3", kTypeLibrary),
        DispatchInterfaceKeys(kControl.eventInterface, L"_Dkovplayer3Events", kTypeLibrary),
        LibraryKeys(),
        CategoryKeys(),
    };
    for (KeyTree& tree : ControlClassKeys(kControl)) keys.push_back(std::move(tree));
    return keys;
}

HRESULT WithCategoryManager(auto use) {
    ComPtr<ICatRegister> manager;
    const HRESULT result =
        CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&manager));
    return FAILED(result) ? result : use(*manager.Get());
}

HRESULT CreateComponentCategory(CATID category, std::wstring_view description) {
    CATEGORYINFO info{.catid = category, .lcid = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), .szDescription = {}};
    description.copy(info.szDescription, std::size(info.szDescription) - 1);
    return WithCategoryManager([&](ICatRegister& manager) { return manager.RegisterCategories(1, &info); });
}

HRESULT RegisterCLSIDInCategory(CATID category) {
    return WithCategoryManager(
        [&](ICatRegister& manager) { return manager.RegisterClassImplCategories(kCategorizedClass, 1, &category); });
}

HRESULT UnRegisterCLSIDInCategory(CATID category) {
    return WithCategoryManager(
        [&](ICatRegister& manager) { return manager.UnRegisterClassImplCategories(kCategorizedClass, 1, &category); });
}

void DeleteAddOnKey(const wchar_t* parent) {
    RegDeleteSubTree(HKEY_CURRENT_USER, parent, GuidText(kControl.classId).c_str());
}

void WriteAllowedDomains() {
    DeleteAddOnKey(kAddOnSettingsKey);
    const std::wstring key = kAddOnStatsKey + (L'\\' + GuidText(kControl.classId)) + L"\\iexplore\\AllowedDomains\\";
    for (const wchar_t* const domain : kAllowedDomains) RegCreateKeyPath(HKEY_CURRENT_USER, (key + domain).c_str());
}

HRESULT RegisterMachineWide() {
    // Systems differ in the flags and the help folder that they note for a library.
    if (!AfxOleRegisterTypeLib() || !WriteClassKeys(HKEY_LOCAL_MACHINE, {LibraryKeys()})) return SELFREG_E_TYPELIB;
    if (!g_application.UpdateRegistryAll(true)) return SELFREG_E_CLASS;
    for (const auto& [category, description] : kCategories) {
        HRESULT result = CreateComponentCategory(category, description);
        if (SUCCEEDED(result)) result = RegisterCLSIDInCategory(category);
        if (FAILED(result)) return result;
    }
    WriteAllowedDomains();
    return S_OK;
}

HRESULT UnregisterMachineWide() {
    if (!AfxOleUnregisterTypeLib(kTypeLibrary)) return SELFREG_E_TYPELIB;
    if (!g_application.UpdateRegistryAll(false)) return SELFREG_E_CLASS;
    for (const auto& category : kCategories) {
        if (const HRESULT result = UnRegisterCLSIDInCategory(category.id); FAILED(result)) return result;
    }
    DeleteAddOnKey(kAddOnSettingsKey);
    DeleteAddOnKey(kAddOnStatsKey);
    return S_OK;
}

bool IsMachineRegistrationComplete() {
    return MatchesClassKeys(HKEY_LOCAL_MACHINE, ModuleClassKeys());
}

bool RegisterPerUser() {
    WriteAllowedDomains();
    return WriteClassKeys(HKEY_CURRENT_USER, ModuleClassKeys());
}

void DeleteUserKeys() {
    DeleteClassKeys(HKEY_CURRENT_USER, ModuleClassKeys());
}

void DeleteMachineKeys() {
    DeleteClassKeys(HKEY_LOCAL_MACHINE, ModuleClassKeys());
}

void UnregisterAll() {
    DeleteUserKeys();
    if (!IsUserAdmin()) return;
    UnregisterMachineWide();
    DeleteMachineKeys();
}

}  // namespace

// A step that fails does not stop the others. The result tells whether both kinds of browser can find the plug-in.
STDAPI DllRegisterServer() {
    UnregisterAll();
    if (IsUserAdmin()) RegisterMachineWide();
    const bool classesRegistered = IsMachineRegistrationComplete() || RegisterPerUser();

    UnregisterBrowserPlugin();
    const HRESULT pluginResult = RegisterBrowserPlugin();
    WriteAllowedDomains();
    return classesRegistered ? pluginResult : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
    UnregisterAll();
    UnregisterBrowserPlugin();
    return S_OK;
}
