// The statically linked runtime is written for programs: what it takes at load, it keeps for good. A browser may load
// and unload this module for every page.

namespace __gnu_cxx {
void __freeres();
}

// The linker puts this in place of the registration of the unwinding tables, which takes one of the process's
// thousand-odd thread-local slots and aborts when there is none. Nothing in the module throws or catches.
extern "C" void __wrap___gcc_register_frame() {}

// Frees the runtime's reserve for exceptions.
[[gnu::destructor]] static void FreeRuntimeMemory() {
    __gnu_cxx::__freeres();
}
