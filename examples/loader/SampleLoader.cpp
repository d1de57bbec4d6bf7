// A game loader that is its own little game. This one source builds the executable, and the library that runs inside
// the browser under protected mode.
//
// It sends "ready" once its window is there, and answers the page's events:
//   quit        stops, with the event's parameter as its last text
//   parameters  with its run parameters
//   any other   with "echo EVENT PARAMETER"
#include <windows.h>

#include <string>

#include "examples/loader/Scene.h"
#include "runner/GameProtocol.h"

namespace {

constexpr UINT kStartedMessage = WM_APP;
constexpr UINT kFrameMilliseconds = 40;

HINSTANCE g_module = nullptr;
bool g_ownsProcess = false;
bool g_paused = false;

// Owned by its window.
struct Game {
    std::wstring runParameters;
    std::wstring caption = L"The sample game is running";
    int frame = 0;
};

// The page may destroy the window, and the game with it, before this returns.
void TellPage(HWND window, const Game& game, ULONG_PTR kind, const std::wstring& text) {
    if (const HWND callback = WindowItem(game.runParameters, L"/callbackhwnd="))
        SendCopyData(callback, window, kind, text);
}

void OnEvent(HWND window, Game& game, const std::wstring& text) {
    const std::wstring event = ListItem(text, L"event=");
    const std::wstring param = ListItem(text, L";param=");
    if (event == L"quit") {
        TellPage(window, game, COPYDATA_KIND_STOPPED, param);
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else if (event == L"parameters") {
        TellPage(window, game, COPYDATA_KIND_EVENT, game.runParameters);
    } else {
        game.caption = L"The page says: " + event + L' ' + param;
        TellPage(window, game, COPYDATA_KIND_EVENT, L"echo " + event + L' ' + param);
    }
}

LRESULT CALLBACK GameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* game = reinterpret_cast<Game*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!game) return DefWindowProcW(window, message, wParam, lParam);

    switch (message) {
        case kStartedMessage:
            TellPage(window, *game, COPYDATA_KIND_EVENT, L"ready");
            return 0;
        case WM_COPYDATA: {
            const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (data.dwData == COPYDATA_KIND_EVENT) OnEvent(window, *game, CopyDataText(data));
            return 0;
        }
        case WM_TIMER:
            if (!g_paused) ++game->frame;
            InvalidateRect(window, nullptr, FALSE);
            // The browser may have gone without a word.
            if (HWND parent = WindowItem(game->runParameters, L"/parenthwnd="); parent && !IsWindow(parent))
                DestroyWindow(window);
            return 0;
        case WM_PAINT:
            PaintScene(window, game->frame, game->caption);
            return 0;
        // Either the window is being destroyed, or the plug-in has posted this to ask for it.
        case WM_DESTROY:
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            delete game;
            DestroyWindow(window);
            if (g_ownsProcess) PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Debian 12's Wine drops all that is drawn into a child of another process's window, unless that window names the
// X window that it lies in. Windows has no such property.
void AllowDrawingUnderWine(HWND parent) {
    constexpr const wchar_t* kXWindow = L"__wine_x11_whole_window";
    if (const HANDLE xWindow = GetPropW(GetAncestor(parent, GA_ROOT), kXWindow)) SetPropW(parent, kXWindow, xWindow);
}

// Started on its own, the loader is given no parent and opens a window on the desktop.
bool OpenGameWindow(const std::wstring& runParameters, int show) {
    const HWND parent = WindowItem(runParameters, L"/parenthwnd=");
    const std::wstring className = parent ? ListItem(runParameters, L"/windowclass=") : L"SampleGame";
    const std::wstring title = parent ? ListItem(runParameters, L"/windowname=") : L"Sample game";

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = GameProc;
    windowClass.hInstance = g_module;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = className.c_str();
    RegisterClassW(&windowClass);

    RECT area = {0, 0, 640, 480};
    if (parent && !GetClientRect(parent, &area)) return false;
    if (parent) AllowDrawingUnderWine(parent);
    const HWND window = CreateWindowExW(0, className.c_str(), title.c_str(), parent ? WS_CHILD : WS_OVERLAPPEDWINDOW, 0,
                                        0, area.right, area.bottom, parent, nullptr, g_module, nullptr);
    if (!window) return false;

    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Game{runParameters}));
    ShowWindow(window, show);
    UpdateWindow(window);
    SetTimer(window, 1, kFrameMilliseconds, nullptr);
    PostMessageW(window, kStartedMessage, 0, 0);
    return true;
}

}  // namespace

#ifdef SAMPLE_LOADER_LIBRARY

extern "C" {

BOOL WINAPI DllMain(HINSTANCE module, DWORD, void*) {
    g_module = module;
    return TRUE;
}

__declspec(dllexport) int GameLoader_Init(const wchar_t* /*folder*/, const wchar_t* /*product*/, HINSTANCE /*plugin*/,
                                          wchar_t* runParameters, int show) {
    return OpenGameWindow(runParameters, show);
}

// The flag is 1 while the browser has the control inactive.
__declspec(dllexport) void GameLoader_Activate(uint32_t flag) {
    g_paused = flag != 0;
}

}  // extern "C"

#else

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, wchar_t* runParameters, int show) {
    g_module = module;
    g_ownsProcess = true;
    if (!OpenGameWindow(runParameters, show)) return 1;
    for (MSG message; GetMessageW(&message, nullptr, 0, 0) > 0;) DispatchMessageW(&message);
    return 0;
}

#endif
