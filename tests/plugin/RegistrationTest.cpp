// The system's regsvr32 registers the DLL, as an administrator and as a user without those rights.
#include <gmock/gmock.h>

#include <filesystem>

#include "Settings.h"
#include "tests/plugin/Programs.h"
#include "tests/support/Files.h"
#include "tests/support/browser/Browser.h"

namespace Testing {
namespace {

using testing::IsEmpty;
using testing::IsSupersetOf;
using testing::UnorderedElementsAreArray;

// "key" for a key without values or subkeys, otherwise "key:name=text" for each value.
using Lines = std::vector<std::wstring>;

const std::wstring kControl = L"{0A1B1EE5-E5AD-48E1-A74A-6DE132B3F8ED}";
const std::wstring kLibrary = L"{77312AEE-9563-4B2C-B87E-4E8FF1528577}";
const std::wstring kMethods = L"{AFF5BE97-7736-4383-82DA-1543D0520645}";
const std::wstring kEvents = L"{F959CDDB-6516-4ABD-9D40-CDCFE3D48331}";
const std::wstring kProgId = L"KOVPLAYER3.kovplayer3Ctrl.1";
const std::wstring kAddOns = L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\";

void ReadTree(HKEY parent, const std::wstring& name, const std::wstring& label, Lines& lines) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    const size_t before = lines.size();
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256], text[1024] = {};
        DWORD nameLength = std::size(valueName), size = sizeof(text), type = 0;
        if (RegEnumValueW(key, index, valueName, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(text), &size))
            break;
        EXPECT_EQ(type, REG_SZ);
        lines.push_back(label + L':' + valueName + L'=' + text);
    }
    wchar_t subkey[256];
    for (DWORD index = 0; RegEnumKeyW(key, index, subkey, std::size(subkey)) == ERROR_SUCCESS; ++index) {
        ReadTree(key, subkey, label + L'\\' + subkey, lines);
    }
    if (lines.size() == before) lines.push_back(label);
    RegCloseKey(key);
}

Lines ReadTrees(HKEY hive, const std::wstring& parent, const Lines& trees) {
    Lines lines;
    for (const std::wstring& tree : trees) ReadTree(hive, parent + tree, tree, lines);
    return lines;
}

Lines ClassKeys(HKEY hive) {
    return ReadTrees(hive, L"Software\\Classes\\",
                     {L"Interface\\" + kMethods, L"Interface\\" + kEvents, L"TypeLib\\" + kLibrary,
                      L"CLSID\\" + kLibrary, L"CLSID\\" + kControl, kProgId});
}

Lines PluginKey(HKEY hive) {
    return ReadTrees(hive, L"Software\\MozillaPlugins\\" KOV_PLUGIN_ID, {L""});
}

Lines AddOnKeys() {
    return ReadTrees(HKEY_CURRENT_USER, kAddOns, {L"Settings\\" + kControl, L"Stats\\" + kControl});
}

Lines ExpectedClassKeys(const std::wstring& path) {
    wchar_t shortPath[MAX_PATH];
    GetShortPathNameW(path.c_str(), shortPath, std::size(shortPath));
    const std::wstring library = L"TypeLib\\" + kLibrary + L"\\3.0";
    const std::wstring control = L"CLSID\\" + kControl;
    Lines lines = {
        library + L":=kovplayer3 ActiveX Control module",
        library + L"\\0\\win32:=" + path,
        library + L"\\FLAGS:=2",
        library + L"\\HELPDIR:=",
        L"CLSID\\" + kLibrary + L"\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}",
        L"CLSID\\" + kLibrary + L"\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}",
        control + L":=kovplayer3 Control",
        control + L"\\Control",
        control + L"\\MiscStatus:=0",
        control + L"\\MiscStatus\\1:=655761",
        control + L"\\ProgID:=" + kProgId,
        control + L"\\ToolboxBitmap32:=" + shortPath + L", 1",
        control + L"\\TypeLib:=" + kLibrary,
        control + L"\\Version:=3.0",
        control + L"\\InprocServer32:=" + shortPath,
        control + L"\\InprocServer32:ThreadingModel=Apartment",
        kProgId + L":=kovplayer3 Control",
        kProgId + L"\\CLSID:=" + kControl,
    };
    for (const auto& [id, name] : {std::pair{kMethods, L"_Dkovplayer3"}, {kEvents, L"_Dkovplayer3Events"}}) {
        const std::wstring key = L"Interface\\" + id;
        lines.insert(lines.end(),
                     {key + L":=" + name, key + L"\\ProxyStubClsid:={00020420-0000-0000-C000-000000000046}",
                      key + L"\\ProxyStubClsid32:={00020420-0000-0000-C000-000000000046}",
                      key + L"\\TypeLib:=" + kLibrary, key + L"\\TypeLib:Version=3.0"});
    }
    return lines;
}

Lines ExpectedPluginKey(const std::wstring& path) {
    return {L":Path=" + path, L":Name=" KOV_PRODUCT_NAME, L":Vendor=" KOV_COMPANY_NAME, L":Version=3.0.0.2"};
}

Lines ExpectedAddOnKeys() {
    Lines lines;
    for (const wchar_t* domain : {KOV_ALLOWED_DOMAINS}) {
        lines.push_back(L"Stats\\" + kControl + L"\\iexplore\\AllowedDomains\\" + domain);
    }
    return lines;
}

// The test's own token, without its membership of the Administrators.
ScopedHandle PlainUserToken() {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(administrators);
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size);
    SID_AND_ATTRIBUTES disabled{administrators, 0};
    HANDLE own = nullptr, restricted = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own);
    EXPECT_TRUE(CreateRestrictedToken(own, 0, 1, &disabled, 0, nullptr, 0, nullptr, &restricted));
    CloseHandle(own);
    return ScopedHandle(restricted);
}

class Registration : public testing::Test {
protected:
    Registration() { CallRegistrationExport("DllUnregisterServer"); }
    ~Registration() override { CallRegistrationExport("DllUnregisterServer"); }

    static DWORD Regsvr32(const std::wstring& options, const std::wstring& path, HANDLE token = nullptr) {
        return RunProgram(L"regsvr32 /s " + options + L" \"" + path + L'"', token);
    }

    const std::wstring m_path = PluginPath();
    const ScopedHandle m_user = PlainUserToken();
};

TEST_F(Registration, AnAdministratorRegistersForTheMachineAndLeavesNothingAfterwards) {
    ASSERT_EQ(Regsvr32(L"", m_path, m_user.get()), 0u);
    RegSetKeyValueW(HKEY_CURRENT_USER, (kAddOns + L"Settings\\" + kControl).c_str(), L"Flags", REG_SZ, L"1", 4);

    ASSERT_EQ(Regsvr32(L"", m_path), 0u);
    EXPECT_THAT(ClassKeys(HKEY_LOCAL_MACHINE), IsSupersetOf(ExpectedClassKeys(m_path)));
    EXPECT_THAT(ClassKeys(HKEY_CURRENT_USER), IsEmpty());
    EXPECT_THAT(AddOnKeys(), UnorderedElementsAreArray(ExpectedAddOnKeys()));
    for (const HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        EXPECT_THAT(PluginKey(hive), UnorderedElementsAreArray(ExpectedPluginKey(m_path)));
    }

    ASSERT_EQ(Regsvr32(L"/u", m_path), 0u);
    EXPECT_THAT(AddOnKeys(), IsEmpty());
    for (const HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        EXPECT_THAT(ClassKeys(hive), IsEmpty());
        EXPECT_THAT(PluginKey(hive), IsEmpty());
    }
}

TEST_F(Registration, APlainUserGetsACopyOfTheirOwnAndNeverTouchesTheMachines) {
    ASSERT_EQ(Regsvr32(L"", m_path, m_user.get()), 0u);
    EXPECT_THAT(ClassKeys(HKEY_CURRENT_USER), UnorderedElementsAreArray(ExpectedClassKeys(m_path)));
    EXPECT_THAT(PluginKey(HKEY_CURRENT_USER), UnorderedElementsAreArray(ExpectedPluginKey(m_path)));
    EXPECT_THAT(AddOnKeys(), UnorderedElementsAreArray(ExpectedAddOnKeys()));
    EXPECT_THAT(ClassKeys(HKEY_LOCAL_MACHINE), IsEmpty());
    EXPECT_THAT(PluginKey(HKEY_LOCAL_MACHINE), IsEmpty());

    ASSERT_EQ(Regsvr32(L"", m_path), 0u);
    const Lines machine = ClassKeys(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(Regsvr32(L"", m_path, m_user.get()), 0u);
    EXPECT_THAT(ClassKeys(HKEY_CURRENT_USER), IsEmpty()) << "the machine's keys serve";

    const TempFolder folder;
    const std::wstring moved = std::filesystem::path(folder / "a long name for the module.dll").make_preferred();
    ASSERT_TRUE(CopyFileW(m_path.c_str(), moved.c_str(), FALSE));
    ASSERT_EQ(Regsvr32(L"", moved, m_user.get()), 0u);
    EXPECT_THAT(ClassKeys(HKEY_CURRENT_USER), UnorderedElementsAreArray(ExpectedClassKeys(moved)));

    ASSERT_EQ(Regsvr32(L"/u", moved, m_user.get()), 0u);
    EXPECT_THAT(ClassKeys(HKEY_CURRENT_USER), IsEmpty());
    EXPECT_THAT(PluginKey(HKEY_CURRENT_USER), IsEmpty());
    EXPECT_EQ(ClassKeys(HKEY_LOCAL_MACHINE), machine);
    EXPECT_THAT(PluginKey(HKEY_LOCAL_MACHINE), UnorderedElementsAreArray(ExpectedPluginKey(m_path)));
}

TEST_F(Registration, FailsWhenEitherKindOfBrowserCouldNotFindThePlugin) {
    // The user's hive is replaced by one in which a key is volatile: no lasting key can be made below that.
    constexpr const wchar_t* kHive = L"Software\\kovplayer3 test hive";
    for (const wchar_t* const blocked : {L"Classes", L"MozillaPlugins"}) {
        HKEY hive = nullptr, software = nullptr, key = nullptr;
        RegCreateKeyW(HKEY_CURRENT_USER, kHive, &hive);
        RegCreateKeyW(hive, L"Software", &software);
        RegCreateKeyExW(software, blocked, 0, nullptr, REG_OPTION_VOLATILE, KEY_READ, nullptr, &key, nullptr);
        RegOverridePredefKey(HKEY_CURRENT_USER, hive);
        ImpersonateLoggedOnUser(m_user.get());

        EXPECT_TRUE(FAILED(CallRegistrationExport("DllRegisterServer")));
        EXPECT_NE(ClassKeys(HKEY_CURRENT_USER).empty(), PluginKey(HKEY_CURRENT_USER).empty()) << "the rest went on";

        RevertToSelf();
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        for (const HKEY opened : {key, software, hive}) RegCloseKey(opened);
        RegDeleteTreeW(HKEY_CURRENT_USER, kHive);
    }
}

}  // namespace
}  // namespace Testing
