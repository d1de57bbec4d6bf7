// A loader library that imports a library of its own, "loaderpart.dll", and starts only when that is loaded.
#include <windows.h>

#include <cstdint>

extern "C" {

__declspec(dllimport) int LoaderPartIsThere();

__declspec(dllexport) int GameLoader_Init(const wchar_t*, const wchar_t*, HINSTANCE, wchar_t*, int) {
    return LoaderPartIsThere();
}

__declspec(dllexport) void GameLoader_Activate(uint32_t) {}

}  // extern "C"
