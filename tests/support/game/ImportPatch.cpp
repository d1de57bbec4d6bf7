#include "tests/support/game/ImportPatch.h"

#include <dbghelp.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace Testing {

void** FindImport(HMODULE module, const char* function) {
    auto* base = reinterpret_cast<char*>(module ? module : GetModuleHandleW(nullptr));
    ULONG size = 0;
    auto* library = static_cast<IMAGE_IMPORT_DESCRIPTOR*>(
        ImageDirectoryEntryToData(base, TRUE, IMAGE_DIRECTORY_ENTRY_IMPORT, &size));
    for (; library && library->Name; ++library) {
        const auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        for (size_t i = 0; names[i].u1.AddressOfData; ++i) {
            if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) continue;
            const char* name = base + names[i].u1.AddressOfData + offsetof(IMAGE_IMPORT_BY_NAME, Name);
            if (std::strcmp(name, function) == 0) return reinterpret_cast<void**>(base + library->FirstThunk) + i;
        }
    }
    throw std::runtime_error(std::string("the module does not import ") + function);
}

void* ExchangeImport(void** entry, void* replacement) {
    DWORD protection = 0;
    VirtualProtect(entry, sizeof(*entry), PAGE_READWRITE, &protection);
    void* previous = InterlockedExchangePointer(entry, replacement);
    VirtualProtect(entry, sizeof(*entry), protection, &protection);
    return previous;
}

}  // namespace Testing
