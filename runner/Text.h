#pragma once

#include <windows.h>

#include <string>

// Both convert up to the first NUL, and give an empty text for a null one or when the conversion fails.
// "Ansi" is the system code page; `flags` are MultiByteToWideChar's.
std::wstring AnsiToWide(const char* text, DWORD flags = 0);
std::string WideToMultiByte(const wchar_t* text, UINT codePage);
// In the system code page, or empty unless that spells the text exactly: a stand-in or a look-alike (as "E" for
// "\u00C9") would make of it another text, and two texts one.
std::string WideToAnsiExactly(const wchar_t* text);

inline std::wstring AnsiToWide(const std::string& text) {
    return AnsiToWide(text.c_str());
}

// 38 characters: upper-case hexadecimal in braces.
std::string GuidToString(const GUID& guid);
std::string NewGuidString();
