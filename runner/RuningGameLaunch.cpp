// The launch of a game's loader.
#include "runner/Export.h"
#include "runner/Process.h"
#include "runner/RuningGame.h"
#include "runner/Signature.h"
#include "runner/Text.h"

namespace {

constexpr const wchar_t* kGameEventName = L"Global\\TarnGame{0179494C-2123-4A5B-870E-980ECACDFBBD}";

std::wstring Decimal(HWND window) {
    return std::to_wstring(reinterpret_cast<INT_PTR>(window));
}

std::wstring BrowserPath() {
    wchar_t path[1024] = {};
    GetModuleFileNameW(nullptr, path, std::size(path));
    path[std::size(path) - 1] = L'\0';
    return path;
}

// By default Windows would look for the libraries that the loader imports in the current folder and along PATH too,
// and either may hold what a site has left. These flags keep the search to the browser's own folder, the system's and
// those that the browser has added. Vista and 7 as first shipped refuse them, and tell so by lacking AddDllDirectory:
// there the search is Windows' default, which passes over the loader's own folder unless it is the current one.
HMODULE LoadLoaderLibrary(const std::string& path) {
    const bool hasSearchFlags = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "AddDllDirectory") != nullptr;
    return LoadLibraryExW(AnsiToWide(path).c_str(), nullptr, hasSearchFlags ? LOAD_LIBRARY_SEARCH_DEFAULT_DIRS : 0);
}

}  // namespace

bool RuningGame::RunGame() {
    // The game opens the packages for itself.
    ExitFileSystem();
    if (!m_parentWindow.Handle()) return false;

    const std::string path = m_folder.path + m_loader;
    const ScopedHandle trusted = OpenTrustedLoader(path, m_log);
    if (!trusted || m_stopped) return false;

    m_windowClass = NewGuidString();
    m_windowName = NewGuidString();
    m_runParameters = BuildRunParameters();
    if (!(m_folder.low ? RunLibrary(path) : RunExecutable(path))) return false;

    m_log.Log(kLogInformation, "run game of %s success.", m_product.c_str());
    m_tickStamp = GetTickCount();
    return true;
}

std::wstring RuningGame::BuildRunParameters() const {
    std::wstring text;
    const auto add = [&text](const wchar_t* item, const std::wstring& value) { text += item + value + L';'; };
    add(L"/gamloginparam=", AnsiToWide(m_loginParam));
    add(L"/parenthwnd=", Decimal(m_parentWindow.Handle()));
    add(L"/windowclass=", AnsiToWide(m_windowClass));
    add(L"/windowname=", AnsiToWide(m_windowName));
    add(L"/callbackhwnd=", Decimal(m_owner->CallbackWindow()));
    add(L"/gameeventname=", kGameEventName);
    add(L"/explorer=", BrowserPath());
    if (m_owner->IsInIE()) text += L"/runiniexplore;";
    return text;
}

bool RuningGame::RunLibrary(const std::string& path) {
    // Never unloaded: the game's threads and windows may outlast the plug-in.
    const HMODULE library = LoadLoaderLibrary(path);
    if (!library) {
        m_log.Log(kLogError, "load game library %s failed.", path.c_str());
        return false;
    }

    const auto find = [&](const char* name, auto*& function, int levelIfMissing) {
        if (!FindExport(library, name, function)) m_log.Log(levelIfMissing, "get function %s ptr failed.", name);
        return function != nullptr;
    };
    GameLoaderInit* init = nullptr;
    GameLoaderActivate* activate = nullptr;
    void (*neverCalled)() = nullptr;
    if (!find("GameLoader_Init", init, kLogError) || !find("GameLoader_Activate", activate, kLogError)) return false;
    find("GameLoader_Exit", neverCalled, kLogInformation);

    if (m_stopped) return false;
    if (!init(AnsiToWide(m_folder.path).c_str(), AnsiToWide(m_product).c_str(), m_owner->Instance(),
              m_runParameters.data(), SW_SHOW)) {
        m_log.Log(kLogError, "call init game loader function %s failed.", "GameLoader_Init");
        return false;
    }
    m_activate = activate;
    return true;
}

bool RuningGame::RunExecutable(const std::string& path) {
    if (RunProcess(AnsiToWide(path).c_str(), AnsiToWide(m_folder.path).c_str(), m_runParameters.c_str())) return true;
    m_log.Log(kLogError, "run game of %s failed.", m_product.c_str());
    return false;
}
