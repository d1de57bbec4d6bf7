// The DLL as a file, and what loading and unloading it do to a process.
#include <windows.h>

#include <tlhelp32.h>

#include "Settings.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/game/SampleProduct.h"

namespace Testing {
namespace {

using testing::ElementsAre;
using testing::IsSubsetOf;

class Module : public testing::Test {
protected:
    ~Module() override { FreeLibrary(m_module); }

    template <typename Record>
    const Record* At(DWORD address) const {
        return reinterpret_cast<const Record*>(reinterpret_cast<const char*>(m_module) + address);
    }

    template <typename Record>
    const Record* Directory(int index) const {
        const auto* const headers = At<IMAGE_NT_HEADERS32>(At<IMAGE_DOS_HEADER>(0)->e_lfanew);
        return At<Record>(headers->OptionalHeader.DataDirectory[index].VirtualAddress);
    }

    const HMODULE m_module = LoadLibraryW(PluginPath().c_str());
};

TEST_F(Module, ExportsSevenPlainNamesAndImportsOnlyFromWindows) {
    const auto* const exports = Directory<IMAGE_EXPORT_DIRECTORY>(IMAGE_DIRECTORY_ENTRY_EXPORT);
    std::vector<std::string> names;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.push_back(At<char>(At<DWORD>(exports->AddressOfNames)[i]));
    EXPECT_THAT(names, ElementsAre("DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer",
                                   "NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown"));

    std::vector<std::string> libraries;
    for (auto* import = Directory<IMAGE_IMPORT_DESCRIPTOR>(IMAGE_DIRECTORY_ENTRY_IMPORT); import->Name; ++import) {
        CharLowerA(libraries.emplace_back(At<char>(import->Name)).data());
    }
    EXPECT_THAT(libraries,
                IsSubsetOf({"advapi32.dll", "crypt32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
                            "oleaut32.dll", "shell32.dll", "user32.dll", "version.dll", "wintrust.dll", "ws2_32.dll"}));
}

TEST_F(Module, ShipsWithoutASymbolTable) {
    const auto* const headers = At<IMAGE_NT_HEADERS32>(At<IMAGE_DOS_HEADER>(0)->e_lfanew);
    EXPECT_EQ(headers->FileHeader.PointerToSymbolTable, 0u);
    EXPECT_EQ(headers->FileHeader.NumberOfSymbols, 0u);
}

TEST_F(Module, CarriesItsStringsItsBitmapAndWhatBrowsersReadOfItsVersionBlock) {
    wchar_t text[64];
    for (const UINT id : {1, 2, 3, 4, 5, 200}) EXPECT_GT(LoadStringW(m_module, id, text, std::size(text)), 0) << id;

    const auto* const bitmap =
        static_cast<BITMAPINFOHEADER*>(LoadResource(m_module, FindResourceW(m_module, MAKEINTRESOURCEW(1), RT_BITMAP)));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(std::tuple(bitmap->biWidth, bitmap->biHeight, bitmap->biBitCount), std::tuple(16, 15, 4));

    std::vector<BYTE> block(GetFileVersionInfoSizeW(PluginPath().c_str(), nullptr));
    ASSERT_TRUE(GetFileVersionInfoW(PluginPath().c_str(), 0, block.size(), block.data()));
    for (const auto& [key, expected] : std::map<std::wstring, const wchar_t*>{
             {L"MIMEType", L"application/npkovplayer3-chrome-kvp"},
             {L"FileExtents", L"kvp"},
             {L"FileOpenName", L"TaRnGameWebPlayer"},
             {L"ProductVersion", L"3.0.0.2"},
             {L"LegalCopyright", L"" KOV_LEGAL_NOTICE},
         }) {
        void* value = nullptr;
        UINT length = 0;
        VerQueryValueW(block.data(), (L"\\StringFileInfo\\040904e4\\" + key).c_str(), &value, &length);
        EXPECT_STREQ(static_cast<wchar_t*>(value), expected);
    }
}

size_t CountThreads() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 thread{};
    thread.dwSize = sizeof(thread);
    size_t count = 0;
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread)) {
        count += thread.th32OwnerProcessID == GetCurrentProcessId();
    }
    CloseHandle(snapshot);
    return count;
}

// Top-level and message-only: a module that is only loading has no parent for any other kind.
size_t CountWindows() {
    size_t count = 0;
    for (const HWND parent : {HWND{}, HWND_MESSAGE}) {
        for (HWND window = nullptr; (window = FindWindowExW(parent, window, nullptr, nullptr));) {
            count += GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
        }
    }
    return count;
}

DWORD FirstFreeThreadSlot() {
    const DWORD slot = TlsAlloc();
    TlsFree(slot);
    return slot;
}

using Reloading = BothFrontEnds;
RUN_UNDER_BOTH_FRONT_ENDS(Reloading);

TEST_P(Reloading, LeavesNothingOfTheModuleOrItsRuntimeBehind) {
    const HMODULE module = LoadedPlugin();
    wchar_t windowClass[64];
    GetClassNameW(m_player->PluginWindow(), windowClass, std::size(windowClass));
    ClosePage();
    WNDCLASSW found;
    if (IsActiveX()) {
        EXPECT_FALSE(GetClassInfoW(module, windowClass, &found));
    }
    // Raises an exception, which would visit a handler that the runtime had left installed.
    OutputDebugStringA("");

    const std::string log = LocalProductFolder("kovplayer") + "kovplayer3.log";
    DeleteFileA(log.c_str());
    const size_t threads = CountThreads();
    const size_t windows = CountWindows();
    const HMODULE loaded = LoadLibraryW(PluginPath().c_str());
    EXPECT_LE(CountThreads(), threads);
    EXPECT_EQ(CountWindows(), windows);
    EXPECT_EQ(GetFileAttributesA(log.c_str()), INVALID_FILE_ATTRIBUTES);
    FreeLibrary(loaded);

    // A process has about a thousand slots, and a browser loads the module for every page.
    const DWORD slot = FirstFreeThreadSlot();
    for (int round = 0; round < 3; ++round) {
        const auto browser = OpenBrowser(GetParam());
        EXPECT_EQ(browser->Embed(m_page)->Call("GetVersion"), ScriptAnswer(L"3.0"));
    }
    EXPECT_EQ(FirstFreeThreadSlot(), slot);
}

}  // namespace
}  // namespace Testing
