// What the runner and a game loader agree on, besides the run parameters.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

// The kinds of WM_COPYDATA. The data is UTF-16 text, and wParam is the sender's window.
inline constexpr ULONG_PTR COPYDATA_KIND_EVENT = 0x12345678;    // either way
inline constexpr ULONG_PTR COPYDATA_KIND_STOPPED = 0x87654321;  // from the game

// Returns once the receiver has handled the text.
inline void SendCopyData(HWND receiver, HWND sender, ULONG_PTR kind, std::wstring text) {
    COPYDATASTRUCT data = {kind, static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), text.data()};
    SendMessageW(receiver, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&data));
}

// Up to the first NUL, which the sender need not have included.
inline std::wstring CopyDataText(const COPYDATASTRUCT& data) {
    const auto* text = static_cast<const wchar_t*>(data.lpData);
    if (!text) return {};
    return {text, std::find(text, text + data.cbData / sizeof(wchar_t), L'\0')};
}

// Run parameters and events are both lists of "name=value;". The value after the first `nameAndSign`, or empty.
inline std::wstring ListItem(std::wstring_view list, std::wstring_view nameAndSign) {
    const size_t start = list.find(nameAndSign);
    if (start == list.npos) return {};
    list.remove_prefix(start + nameAndSign.size());
    return std::wstring(list.substr(0, list.find(L';')));
}

// A window that a list names in decimal.
inline HWND WindowItem(std::wstring_view list, std::wstring_view nameAndSign) {
    return reinterpret_cast<HWND>(wcstol(ListItem(list, nameAndSign).c_str(), nullptr, 10));
}

// The exports of a loader that is a library. GameLoader_Init returns 0 for failure, and its `runParameters` last as
// long as the game. GameLoader_Activate is called at every tick from then on.
using GameLoaderInit = int __cdecl(const wchar_t* folder, const wchar_t* product, HINSTANCE plugin,
                                   wchar_t* runParameters, int show);
using GameLoaderActivate = void __cdecl(uint32_t flag);
