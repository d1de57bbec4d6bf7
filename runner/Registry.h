// Registry keys by path. A path is key names separated by "\" or "/"; an empty one names `root` itself.
// A null argument fails. No key is left open.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// These two create every level of the path. An empty `name` is the key's default value.
bool RegCreateKeyPath(HKEY root, const wchar_t* path);
bool RegSetStringValue(HKEY root, const wchar_t* path, const wchar_t* name, const wchar_t* text);

// The value's data up to its first NUL, whatever its type. Fails on more than 8192 bytes.
std::optional<std::wstring> RegGetStringValueW(HKEY root, const wchar_t* path, const wchar_t* name);

// With an empty `subkey`, whether the path itself exists.
bool RegKeyExists(HKEY root, const wchar_t* path, const wchar_t* subkey);

// Deletes the subkey and all below it. Returns a Win32 error code: ERROR_BADKEY for a null or empty name.
LSTATUS RegDeleteKeyRecursive(HKEY parent, const wchar_t* subkey);
// The same under `path`, whose only separator is "\". True when the path could be opened, whatever became of the
// subkey.
bool RegDeleteSubTree(HKEY root, const wchar_t* path, const wchar_t* subkey);
