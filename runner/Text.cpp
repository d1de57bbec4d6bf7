#include "runner/Text.h"

#include <objbase.h>

#include <cstdio>

std::wstring AnsiToWide(const char* text, DWORD flags) {
    const int size = text ? MultiByteToWideChar(CP_ACP, flags, text, -1, nullptr, 0) : 0;
    if (size <= 0) return {};
    std::wstring wide(size - 1, L'\0');
    if (MultiByteToWideChar(CP_ACP, flags, text, -1, wide.data(), size) != size) return {};
    return wide;
}

std::string WideToMultiByte(const wchar_t* text, UINT codePage) {
    const int size = text ? WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr) : 0;
    if (size <= 0) return {};
    std::string narrow(size - 1, '\0');
    if (WideCharToMultiByte(codePage, 0, text, -1, narrow.data(), size, nullptr, nullptr) != size) return {};
    return narrow;
}

// Compared on the way back, since the flags that would report a stand-in are not allowed under every code page, UTF-8
// among them.
std::string WideToAnsiExactly(const wchar_t* text) {
    std::string narrow = WideToMultiByte(text, CP_ACP);
    return text && AnsiToWide(narrow) == text ? narrow : "";
}

std::string GuidToString(const GUID& guid) {
    const unsigned char* bytes = guid.Data4;
    char text[39];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5], bytes[6], bytes[7]);
    return text;
}

std::string NewGuidString() {
    GUID guid = {};
    CoCreateGuid(&guid);
    return GuidToString(guid);
}
