// Where a product keeps its files, with and without Internet Explorer's protected mode.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// Whether a name from the page can be part of a path without leading out of its folder, to another file or folder than
// the one that it says, or to a device. False for null, empty, and for a name that the system code page cannot read
// whole.
bool IsSafeName(const char* name);
// The same for a name that `extension` follows, judged as the file name that the two make, which for an empty name is
// the extension alone.
bool IsSafeFileName(const char* name, const char* extension);

// The folder in the system code page, by its long name or else by its short one. Empty when the code page can spell
// neither, as for a Korean name under code page 936 whose folder is missing or lies on a volume without short names.
std::string InCodePage(const wchar_t* folder);

// Appends "\" unless the folder is empty or already ends with a separator.
std::string WithSeparator(std::string folder);

// A game loader's extension: the loader is a library in protected mode's folder, which is loaded into the browser, and
// a program in the local one.
inline constexpr const char* kLoaderLibrary = ".dll";
inline constexpr const char* kLoaderExecutable = ".exe";

struct ProductFolder {
    std::string path;  // in the system code page, ending with "\"
    bool low = false;  // protected mode's folder
};

// The const operations may run on any thread once the other two are done.
class ProductFolders {
public:
    void SetInIE(bool inIE) { m_inIE = inIE; }
    // Looks the protected-mode functions up, on its first call only. Any of them may be missing.
    void LoadIEFrame();

    bool IsProtectedMode() const;

    // The low folder inside a protected Internet Explorer, else the local one.
    std::optional<ProductFolder> GetProductFolder(const std::string& name) const;
    std::optional<ProductFolder> GetLocalProductFolder(const std::string& name) const;
    std::optional<ProductFolder> GetLowProductFolder(const std::string& name) const;

    // Tries every level of the path. A failure shows when the folder is used.
    void CreateDirectories(const std::wstring& path) const;

private:
    // Empty when there is none.
    std::string GetIEWritableFolder() const;

    HRESULT(WINAPI* m_isProtectedModeProcess)(BOOL*) = nullptr;
    HRESULT(WINAPI* m_getWriteableFolderPath)(const GUID&, wchar_t**) = nullptr;
    BOOL(WINAPI* m_createDirectory)(const wchar_t*, SECURITY_ATTRIBUTES*) = nullptr;
    bool m_ieframeTried = false;
    bool m_inIE = false;
};
