#include "plugin/activex/BrowserPluginKey.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "Settings.h"
#include "plugin/Module.h"
#include "runner/Process.h"
#include "runner/Registry.h"

namespace {

constexpr const wchar_t* kPluginsKey = L"software\\MozillaPlugins";

// American English in code page 1252.
constexpr DWORD kTranslation = MAKELONG(0x0409, 1252);
constexpr const wchar_t* kStringTable = L"\\StringFileInfo\\040904e4\\";

constexpr struct {
    const wchar_t* valueName;
    const wchar_t* versionString;
} kDescription[] = {{L"Name", L"ProductName"}, {L"Vendor", L"CompanyName"}, {L"Version", L"FileVersion"}};

class VersionBlock {
public:
    explicit VersionBlock(const std::wstring& path) : m_block(GetFileVersionInfoSizeW(path.c_str(), nullptr)) {
        if (!GetFileVersionInfoW(path.c_str(), 0, m_block.size(), m_block.data())) m_block.clear();
    }

    bool HasTranslation(DWORD translation) {
        UINT size = 0;
        const auto* const first = static_cast<const DWORD*>(Find(L"\\VarFileInfo\\Translation", size));
        return first && std::ranges::count(std::span(first, size / sizeof(DWORD)), translation) > 0;
    }

    // Null when it is missing.
    const wchar_t* FindString(const std::wstring& path) {
        UINT length = 0;
        const auto* const text = static_cast<const wchar_t*>(Find(path.c_str(), length));
        return text && length == 0 ? L"" : text;
    }

private:
    const void* Find(const wchar_t* path, UINT& size) {
        void* value = nullptr;
        return !m_block.empty() && VerQueryValueW(m_block.data(), path, &value, &size) ? value : nullptr;
    }

    std::vector<BYTE> m_block;
};

// A plug-in id usually holds a "/", which the key-path helpers would take for a separator.
bool WriteValue(HKEY hive, const wchar_t* name, const wchar_t* text) {
    const std::wstring path = std::wstring(kPluginsKey) + L'\\' + KOV_PLUGIN_ID;
    HKEY key = nullptr;
    if (RegCreateKeyExW(hive, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const bool written = RegSetStringValue(key, L"", name, text);
    RegCloseKey(key);
    return written;
}

bool WriteValue(const wchar_t* name, const wchar_t* text) {
    if (IsUserAdmin()) WriteValue(HKEY_LOCAL_MACHINE, name, text);
    return WriteValue(HKEY_CURRENT_USER, name, text);
}

}  // namespace

HRESULT RegisterBrowserPlugin() {
    const std::wstring path = LongModulePath();
    if (!WriteValue(L"Path", path.c_str())) return E_FAIL;

    VersionBlock version(path);
    if (!version.HasTranslation(kTranslation)) return E_FAIL;
    for (const auto& [valueName, versionString] : kDescription) {
        const wchar_t* const text = version.FindString(std::wstring(kStringTable) + versionString);
        if (!text || !WriteValue(valueName, text)) return E_FAIL;
    }
    return S_OK;
}

void UnregisterBrowserPlugin() {
    RegDeleteSubTree(HKEY_CURRENT_USER, kPluginsKey, KOV_PLUGIN_ID);
    if (IsUserAdmin()) RegDeleteSubTree(HKEY_LOCAL_MACHINE, kPluginsKey, KOV_PLUGIN_ID);
}
