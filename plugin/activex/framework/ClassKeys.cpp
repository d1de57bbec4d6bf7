#include "plugin/activex/framework/ClassKeys.h"

#include "plugin/Module.h"
#include "plugin/activex/framework/ControlModule.h"
#include "runner/Registry.h"

namespace {

constexpr const wchar_t* kClassesKey = L"Software\\Classes";
constexpr const wchar_t* kDispatchProxy = L"{00020420-0000-0000-C000-000000000046}";

std::wstring Join(const std::wstring& key, const std::wstring& subkey) {
    return subkey.empty() ? key : key + L'\\' + subkey;
}

std::wstring VersionText(const TypeLibraryInfo& library) {
    return std::to_wstring(library.majorVersion) + L'.' + std::to_wstring(library.minorVersion);
}

// Visits every row with its full path. True when every visit is.
bool ForEachRow(const ClassKeys& keys, auto visit) {
    bool all = true;
    for (const KeyTree& tree : keys) {
        for (const KeyRow& row : tree.rows) all &= visit(Join(Join(kClassesKey, tree.key), row.subkey).c_str(), row);
    }
    return all;
}

KeyTree InProcessClassKeys(REFCLSID classId, UINT userTypeNameId, std::vector<KeyRow> rows = {}) {
    rows.insert(rows.begin(), {L"", LoadResourceString(userTypeNameId)});
    rows.push_back({L"InprocServer32", ShortModulePath()});
    rows.push_back({L"InprocServer32", L"Apartment", L"ThreadingModel"});
    return {L"CLSID\\" + GuidText(classId), std::move(rows)};
}

}  // namespace

bool WriteClassKeys(HKEY hive, const ClassKeys& keys) {
    return ForEachRow(keys, [=](const wchar_t* path, const KeyRow& row) {
        return row.text ? RegSetStringValue(hive, path, row.valueName.c_str(), row.text->c_str())
                        : RegCreateKeyPath(hive, path);
    });
}

bool MatchesClassKeys(HKEY hive, const ClassKeys& keys) {
    return ForEachRow(keys, [=](const wchar_t* path, const KeyRow& row) {
        return row.text ? RegGetStringValueW(hive, path, row.valueName.c_str()).value_or(L"") == *row.text
                        : RegKeyExists(hive, path, L"");
    });
}

void DeleteClassKeys(HKEY hive, const ClassKeys& keys) {
    for (const KeyTree& tree : keys) RegDeleteSubTree(hive, kClassesKey, tree.key.c_str());
}

KeyTree DispatchInterfaceKeys(REFIID iid, const wchar_t* name, const TypeLibraryInfo& library) {
    return {L"Interface\\" + GuidText(iid),
            {
                {L"", name},
                {L"ProxyStubClsid", kDispatchProxy},
                {L"ProxyStubClsid32", kDispatchProxy},
                {L"TypeLib", GuidText(library.id)},
                {L"TypeLib", VersionText(library), L"Version"},
            }};
}

KeyTree TypeLibraryKeys(const TypeLibraryInfo& library, const wchar_t* description) {
    const std::wstring version = VersionText(library);
    return {L"TypeLib\\" + GuidText(library.id),
            {
                {version, description},
                {version + L"\\0\\win32", LongModulePath()},
                {version + L"\\FLAGS", std::to_wstring(LIBFLAG_FCONTROL)},
                {version + L"\\HELPDIR", L""},
            }};
}

ClassKeys ControlClassKeys(const ControlInfo& control) {
    std::vector<KeyRow> rows = {
        {L"Control"},
        {L"MiscStatus", L"0"},
        {L"MiscStatus\\1", std::to_wstring(control.miscStatus)},
        {L"ProgID", control.progId},
        {L"ToolboxBitmap32", ShortModulePath() + L", " + std::to_wstring(control.toolboxBitmapId)},
        {L"TypeLib", GuidText(control.typeLibrary.id)},
        {L"Version", VersionText(control.typeLibrary)},
    };
    return {
        InProcessClassKeys(control.classId, control.userTypeNameId, std::move(rows)),
        {control.progId, {{L"", LoadResourceString(control.userTypeNameId)}, {L"CLSID", GuidText(control.classId)}}},
    };
}

ClassKeys PropertyPageClassKeys(const PropertyPageInfo& page) {
    return {InProcessClassKeys(page.classId, page.userTypeNameId)};
}

bool AfxOleRegisterTypeLib() {
    std::wstring path = LongModulePath();
    wchar_t helpFolder[] = L"";
    ComPtr<ITypeLib> library;
    return SUCCEEDED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library)) &&
           SUCCEEDED(RegisterTypeLib(library.Get(), path.data(), helpFolder));
}

bool AfxOleUnregisterTypeLib(const TypeLibraryInfo& library) {
    UnRegisterTypeLib(library.id, library.majorVersion, library.minorVersion, LOCALE_NEUTRAL, SYS_WIN32);
    // Its result does not tell a library that was never registered from one that could not be removed.
    const std::wstring key = Join(kClassesKey, L"TypeLib\\" + GuidText(library.id));
    return !RegKeyExists(HKEY_LOCAL_MACHINE, key.c_str(), (VersionText(library) + L"\\0\\win32").c_str());
}

bool AfxOleRegisterControlClass(const ControlInfo& control) {
    return WriteClassKeys(HKEY_LOCAL_MACHINE, ControlClassKeys(control));
}

bool AfxOleRegisterPropertyPageClass(const PropertyPageInfo& page) {
    return WriteClassKeys(HKEY_LOCAL_MACHINE, PropertyPageClassKeys(page));
}

bool AfxOleUnregisterClass(const ClassKeys& keys) {
    const bool removed = ForEachRow(keys, [](const wchar_t* path, const KeyRow& row) {
        if (row.subkey.empty()) return true;
        const LSTATUS status = RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, path);
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    });
    // This fails for a tree that still has subkeys.
    for (const KeyTree& tree : keys) RegDeleteKeyW(HKEY_LOCAL_MACHINE, Join(kClassesKey, tree.key).c_str());
    return removed;
}
