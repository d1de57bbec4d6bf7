#include "runner/ProductFolders.h"

#include <shlobj.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "runner/Export.h"
#include "runner/Scoped.h"
#include "runner/Text.h"

namespace {

bool IsSeparator(wchar_t character) {
    return character == L'\\' || character == L'/';
}

// With a separator at its end, or empty.
std::string GetSpecialFolder(int id) {
    wchar_t path[MAX_PATH] = {};
    return SHGetSpecialFolderPathW(nullptr, path, id, TRUE) ? WithSeparator(InCodePage(path)) : "";
}

std::optional<ProductFolder> FolderUnder(const std::string& root, const std::string& name, bool low) {
    if (root.empty()) return std::nullopt;
    return ProductFolder{root + "tarngame\\" + (name.empty() ? "" : name + '\\'), low};
}

// Windows finds a device in every folder, whatever blanks and extension follow its name.
bool IsDeviceName(std::wstring_view name) {
    std::wstring_view stem = name.substr(0, name.find(L'.'));
    while (stem.ends_with(L' ')) stem.remove_suffix(1);
    const auto isNamed = [](std::wstring_view text, std::wstring_view device) {
        return text.size() == device.size() && _wcsnicmp(text.data(), device.data(), text.size()) == 0;
    };
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"}) {
        if (isNamed(stem, device)) return true;
    }
    // The superscripts 1 to 3 count as digits too.
    constexpr std::wstring_view kPortDigits = L"0123456789\u00B9\u00B2\u00B3";
    return stem.size() == 4 && (isNamed(stem.substr(0, 3), L"COM") || isNamed(stem.substr(0, 3), L"LPT")) &&
           kPortDigits.find(stem[3]) != kPortDigits.npos;
}

// The name as Windows reads it, or nothing when it could lead out of its folder: the second byte of a Chinese character
// may look like a backslash, and half a character at the end would swallow the separator behind the name.
std::optional<std::wstring> NameInsideFolder(const char* name) {
    if (!name) return std::nullopt;
    std::wstring wide = AnsiToWide(name, MB_ERR_INVALID_CHARS);
    if ((*name && wide.empty()) || wide.find(L"..") != wide.npos) return std::nullopt;
    return wide;
}

// Windows refuses some characters in a file name, and drops the dots and blanks at a name's end, so that "." would be
// the folder of every product and "sample." that of "sample". The shell, which may start a program when CreateProcess
// cannot, would expand a "%" as a variable's name.
bool IsKeptAsItIs(std::wstring_view name) {
    if (name.empty() || name.back() == L'.' || name.back() == L' ') return false;
    const auto isRefused = [](wchar_t character) {
        return character < L' ' || character == 0x7F ||
               std::wstring_view(L"<>:\"/\\|?*%").find(character) != std::wstring_view::npos;
    };
    return std::ranges::none_of(name, isRefused) && !IsDeviceName(name);
}

}  // namespace

// A text with a stand-in character would name another folder, or none.
std::string InCodePage(const wchar_t* folder) {
    if (std::string narrow = WideToAnsiExactly(folder); !narrow.empty()) return narrow;
    wchar_t shortName[MAX_PATH];
    const DWORD length = GetShortPathNameW(folder, shortName, MAX_PATH);
    return length > 0 && length < MAX_PATH ? WideToAnsiExactly(shortName) : "";
}

bool IsSafeName(const char* name) {
    const std::optional<std::wstring> wide = NameInsideFolder(name);
    return wide && IsKeptAsItIs(*wide);
}

bool IsSafeFileName(const char* name, const char* extension) {
    const std::optional<std::wstring> wide = NameInsideFolder(name);
    return wide && IsKeptAsItIs(*wide + AnsiToWide(extension));
}

std::string WithSeparator(std::string folder) {
    // Judged as UTF-16: the second byte of a Chinese character may look like a backslash.
    const std::wstring wide = AnsiToWide(folder);
    if (!wide.empty() && !IsSeparator(wide.back())) folder += '\\';
    return folder;
}

void ProductFolders::LoadIEFrame() {
    if (std::exchange(m_ieframeTried, true)) return;

    // By its full path, since a search would include the current folder. It stays loaded.
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    const std::wstring path = std::wstring(system) + L"\\ieframe.dll";
    const HMODULE ieframe = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!ieframe) return;

    FindExport(ieframe, "IEIsProtectedModeProcess", m_isProtectedModeProcess);
    FindExport(ieframe, "IEGetWriteableFolderPath", m_getWriteableFolderPath);
    FindExport(ieframe, "IECreateDirectory", m_createDirectory);
}

bool ProductFolders::IsProtectedMode() const {
    BOOL isProtected = FALSE;
    return m_isProtectedModeProcess && SUCCEEDED(m_isProtectedModeProcess(&isProtected)) && isProtected;
}

std::optional<ProductFolder> ProductFolders::GetProductFolder(const std::string& name) const {
    return m_inIE && IsProtectedMode() ? GetLowProductFolder(name) : GetLocalProductFolder(name);
}

std::optional<ProductFolder> ProductFolders::GetLocalProductFolder(const std::string& name) const {
    return FolderUnder(GetSpecialFolder(CSIDL_LOCAL_APPDATA), name, false);
}

std::optional<ProductFolder> ProductFolders::GetLowProductFolder(const std::string& name) const {
    std::string root = WithSeparator(GetIEWritableFolder());
    if (root.empty()) {
        root = GetSpecialFolder(CSIDL_INTERNET_CACHE);
        if (!root.empty()) root += "Low\\";
    }
    return FolderUnder(root, name, true);
}

std::string ProductFolders::GetIEWritableFolder() const {
    if (!m_getWriteableFolderPath) return {};
    for (const GUID& id : {FOLDERID_InternetCache, FOLDERID_LocalAppDataLow, FOLDERID_LocalAppData}) {
        wchar_t* path = nullptr;
        if (FAILED(m_getWriteableFolderPath(id, &path)) || !path) continue;
        const Scoped<wchar_t*, CoTaskMemFree> owned(path);
        return InCodePage(path);
    }
    return {};
}

void ProductFolders::CreateDirectories(const std::wstring& path) const {
    const auto create = IsProtectedMode() && m_createDirectory ? m_createDirectory : CreateDirectoryW;
    for (size_t end = 0; end <= path.size(); ++end) {
        if (end == path.size() || IsSeparator(path[end])) create(path.substr(0, end).c_str(), nullptr);
    }
}
