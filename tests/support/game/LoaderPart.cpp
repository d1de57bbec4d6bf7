// A library that a loader imports: whoever can leave one of this name where Windows looks for it runs code in the
// browser.
extern "C" __declspec(dllexport) int LoaderPartIsThere() {
    return 1;
}
