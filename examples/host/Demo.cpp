// Publishes the sample product, serves it on loopback, and plays it in a window through the built DLL.
//
//     demo activex|npapi [FOLDER]
//
// It plays until its window is closed. Given a folder, it saves two screenshots there and ends by itself.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "examples/host/Page.h"
#include "tests/support/ProductServer.h"
#include "tests/support/game/Desktop.h"
#include "tests/support/game/SampleProduct.h"

using namespace Testing;

namespace {

constexpr int kDownloadSeconds = 7;

// Thrown out of whatever step is under way when the user closes the window or presses Ctrl-C.
struct UserLeft {};
std::atomic<bool> g_userLeft = false;

void Say(const std::string& line) {
    std::puts(line.c_str());
    std::fflush(stdout);
}

LRESULT CALLBACK BrowserProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        g_userLeft = true;
        return 0;
    }
    if (message == WM_SIZE) MoveWindow(GetWindow(window, GW_CHILD), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND OpenBrowserWindow(FrontEnd frontEnd) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = BrowserProc;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"Demo";
    RegisterClassW(&windowClass);

    constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE;
    RECT frame = {0, 0, 640, 480};
    AdjustWindowRect(&frame, kStyle, FALSE);
    const wchar_t* title = frontEnd == FrontEnd::kActiveX ? L"kovplayer3 (ActiveX)" : L"kovplayer3 (NPAPI)";
    const HWND window =
        CreateWindowW(windowClass.lpszClassName, title, kStyle, CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                      frame.bottom - frame.top, nullptr, nullptr, nullptr, nullptr);
    if (!window) throw std::runtime_error("cannot open a window on this display");
    return window;
}

// Slow enough to watch, and in small pieces, so that the figure climbs evenly.
std::string RateLimit(const Product& product) {
    const uint32_t rate = product.DownloadSize("loader.exe") / kDownloadSeconds;
    return "limit_rate " + std::to_string(rate) + "; output_buffers 1 " + std::to_string(rate / 4) + ';';
}

// The loading screen with its icon, half-way through the download.
Picture WatchLoadingScreen(Page& page) {
    std::vector<Picture> screens;
    page.Await("the loader's download", [&] {
        if (page.Saw("StateChanged 3")) return true;
        Picture screen = CaptureWindow(page.Element());
        const bool hasIcon = screen.At(screen.width / 2, screen.height / 2) != screen.At(0, 0);
        if (hasIcon && (screens.empty() || screen != screens.back())) screens.push_back(std::move(screen));
        return false;
    });
    if (screens.size() < 2) throw std::runtime_error("the loading screen showed no icon, or its figure stood still");
    return screens[screens.size() / 2];
}

void Greet(Page& page) {
    page.AwaitGame();
    if (page.Ask("greet", "hello") != "echo greet hello") throw std::runtime_error("the game's answer is wrong");
}

void PlayForUser(Page& page) {
    Greet(page);
    Say("Close the window or press Ctrl-C to end.");
    while (!g_userLeft) PumpUntil([] { return g_userLeft.load(); });
}

void PlayForScreenshots(Page& page, const std::string& folder) {
    SavePng(WatchLoadingScreen(page), folder + "/loading.png");
    Greet(page);
    page.AwaitMotion();
    SaveWindowAsPng(page.Element(), folder + "/running.png");
    Say("Saved loading.png and running.png in " + folder);
}

void Play(FrontEnd frontEnd, const char* screenshotFolder) {
    const SampleProduct product;
    const ProductServer server(product, RateLimit(product));
    Say("Update server on port " + std::to_string(server.Port()) + ", nginx at " + server.WebServer().Url());

    Page page(frontEnd, OpenBrowserWindow(frontEnd));
    page.onLine = Say;
    page.onIdle = [] {
        if (g_userLeft) throw UserLeft();
    };
    page.StartGame(product.Name(), server.Port());
    try {
        screenshotFolder ? PlayForScreenshots(page, screenshotFolder) : PlayForUser(page);
    } catch (UserLeft) {
    }
    page.StopGame();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view frontEnd = argc == 2 || argc == 3 ? argv[1] : "";
    if (frontEnd != "activex" && frontEnd != "npapi") {
        std::fputs("usage: demo activex|npapi [FOLDER]\n", stderr);
        return 2;
    }
    // Unbuffered, Wine's console would wrap each character in escape sequences.
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    SetConsoleCtrlHandler([](DWORD) WINAPI -> BOOL { return g_userLeft = true; }, TRUE);

    try {
        Play(frontEnd == "npapi" ? FrontEnd::kNpapi : FrontEnd::kActiveX, argv[2]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "demo: %s\n", error.what());
        return 1;
    }
}
