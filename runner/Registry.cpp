#include "runner/Registry.h"

#include <algorithm>
#include <string_view>

#include "runner/Scoped.h"

namespace {

using Key = Scoped<HKEY, RegCloseKey>;

Key OpenForReading(HKEY parent, const wchar_t* name) {
    HKEY key = nullptr;
    return Key(RegOpenKeyExW(parent, name, 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr);
}

Key CreateForWriting(HKEY parent, const wchar_t* name) {
    HKEY key = nullptr;
    const LSTATUS status = RegCreateKeyExW(parent, name, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    return Key(status == ERROR_SUCCESS ? key : nullptr);
}

// Descends level by level and returns what `work` makes of the last key; false when that is not reached.
bool WithKey(HKEY root, const wchar_t* path, Key (*descend)(HKEY, const wchar_t*), const auto& work) {
    if (!root || !path) return false;
    Key level;
    HKEY key = root;
    for (std::wstring_view rest = path; !rest.empty();) {
        const std::wstring name(rest.substr(0, rest.find_first_of(L"\\/")));
        rest.remove_prefix(std::min(name.size() + 1, rest.size()));
        if (name.empty()) continue;
        level = descend(key, name.c_str());
        if (!level) return false;
        key = level.get();
    }
    return work(key);
}

}  // namespace

bool RegCreateKeyPath(HKEY root, const wchar_t* path) {
    return WithKey(root, path, CreateForWriting, [](HKEY) { return true; });
}

bool RegSetStringValue(HKEY root, const wchar_t* path, const wchar_t* name, const wchar_t* text) {
    return name && text && WithKey(root, path, CreateForWriting, [&](HKEY key) {
               const DWORD size = (wcslen(text) + 1) * sizeof(wchar_t);
               return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size) == ERROR_SUCCESS;
           });
}

std::optional<std::wstring> RegGetStringValueW(HKEY root, const wchar_t* path, const wchar_t* name) {
    wchar_t data[4096];
    DWORD size = sizeof(data);
    const auto read = [&](HKEY key) {
        return RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
    };
    if (!name || !WithKey(root, path, OpenForReading, read)) return std::nullopt;
    return std::wstring(data, std::find(data, data + size / sizeof(wchar_t), L'\0'));
}

bool RegKeyExists(HKEY root, const wchar_t* path, const wchar_t* subkey) {
    return subkey &&
           WithKey(root, path, OpenForReading, [&](HKEY key) { return !*subkey || OpenForReading(key, subkey); });
}

LSTATUS RegDeleteKeyRecursive(HKEY parent, const wchar_t* subkey) {
    if (!subkey || !*subkey) return ERROR_BADKEY;
    HKEY opened = nullptr;
    LSTATUS status = RegOpenKeyExW(parent, subkey, 0, DELETE | KEY_ENUMERATE_SUB_KEYS, &opened);
    if (status != ERROR_SUCCESS) return status;

    const Key key(opened);
    while (status == ERROR_SUCCESS) {
        wchar_t child[1024];
        status = RegEnumKeyW(key.get(), 0, child, std::size(child));
        if (status == ERROR_NO_MORE_ITEMS) return RegDeleteKeyW(parent, subkey);
        if (status == ERROR_SUCCESS) status = RegDeleteKeyRecursive(key.get(), child);
    }
    return status;
}

bool RegDeleteSubTree(HKEY root, const wchar_t* path, const wchar_t* subkey) {
    if (!root || !path || !subkey) return false;
    const Key key = OpenForReading(root, path);
    if (key) RegDeleteKeyRecursive(key.get(), subkey);
    return key != nullptr;
}
