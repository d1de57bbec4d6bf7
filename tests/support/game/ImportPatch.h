// Puts a test's function in place of one that a module imports from Windows, so that the code that ships needs no
// switches for its tests.
#pragma once

#include <windows.h>

namespace Testing {

// The entry of the module's import table through which it calls `function`. Throws when there is none.
void** FindImport(HMODULE module, const char* function);
void* ExchangeImport(void** entry, void* replacement);

// Holds while it lives. Patches of one function end in the reverse order of their making.
template <typename Function>
class ImportPatch {
public:
    // A null `module` is the program itself.
    ImportPatch(HMODULE module, const char* function, Function* replacement)
        : m_entry(FindImport(module, function)),
          m_previous(ExchangeImport(m_entry, reinterpret_cast<void*>(replacement))) {}
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;
    ~ImportPatch() { ExchangeImport(m_entry, m_previous); }

    Function* Previous() const { return reinterpret_cast<Function*>(m_previous); }

private:
    void** const m_entry;
    void* const m_previous;
};

}  // namespace Testing
