#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

template <auto Release>
struct Releaser {
    void operator()(auto handle) const { Release(handle); }
};

// Owns a Windows handle whose empty value is null: Scoped<HFONT, DeleteObject>.
template <typename Handle, auto Release>
using Scoped = std::unique_ptr<std::remove_pointer_t<Handle>, Releaser<Release>>;

using ScopedHandle = Scoped<HANDLE, CloseHandle>;

// CreateFileW. Null on failure; the processes that the runner starts do not inherit the handle.
inline ScopedHandle OpenFileHandle(const wchar_t* path, DWORD access, DWORD sharing, DWORD disposition) {
    const HANDLE file = CreateFileW(path, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return ScopedHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}
