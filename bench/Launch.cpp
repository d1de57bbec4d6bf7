// The row about the built DLL: a page starts a game that needs no update.
#include <windows.h>

#include <softpub.h>
#include <wintrust.h>

#include "bench/Fixtures.h"
#include "bench/Rows.h"
#include "runner/Scoped.h"
#include "runner/Text.h"
#include "tests/support/browser/Browser.h"
#include "tests/support/game/Desktop.h"
#include "tests/support/game/SampleProduct.h"

namespace Bench {
namespace {

using namespace Testing;

// The game's window lies in the loading screen's, which lies in the plug-in's.
ScopedHandle GameProcess(const Embedding& player) {
    // Stays 0 when no game window is found. OpenProcess then fails, and the caller notices the
    // empty handle when it checks it.
    DWORD id = 0;
    for (HWND child = GetWindow(player.PluginWindow(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (const HWND game = GetWindow(child, GW_CHILD)) GetWindowThreadProcessId(game, &id);
    }
    return ScopedHandle(OpenProcess(SYNCHRONIZE, FALSE, id));
}

// Leaves no game behind that would slow the next run down.
double SecondsToLaunch(Embedding& player, const std::vector<ScriptValue>& arguments) {
    double seconds = 0;
    bool isReady = false;
    const Stopwatch watch;
    // Notes two things apart: the run waits for the game's own "ready" event, but the figure is
    // the time at which state 3 was reported.
    player.onEvent = [&](const PageEvent& event) {
        if (event.event == L"StateChanged" && event.param == L"3") seconds = watch.Seconds();
        if (event.event == L"GameEvent" && event.param == L"ready") isReady = true;
    };
    const std::optional<ScriptValue> game = player.Call("GameStart", arguments);
    // A time above 0 proves that state 3 was seen too, and not just the game's event.
    Require(game && PumpUntil([&] { return isReady; }) && seconds > 0, "launch the game");
    // The handler refers to locals of this function, so it must be replaced before they go.
    player.onEvent = [](const PageEvent&) {};

    // Taken before the stop, because the process is found through its window. The open handle can
    // still be waited for once the process has ended.
    const ScopedHandle process = GameProcess(player);
    player.Call("GameStop", {*game});
    Require(process && PumpUntil([&] { return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; }),
            "stop the game");
    return seconds;
}

// Has Windows verify the file's Authenticode signature without any dialog. Whatever makes the
// check fail, a missing file or signature included, gives false.
bool IsSigned(const std::wstring& path) {
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA request = {};
    request.cbStruct = sizeof request;
    request.dwUIChoice = WTD_UI_NONE;
    request.dwUnionChoice = WTD_CHOICE_FILE;
    request.pFile = &file;
    GUID authenticode = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    return WinVerifyTrust(nullptr, &authenticode, &request) == ERROR_SUCCESS;
}

// The clock covers the signature check and the creation of the process, but not what the process
// does afterwards.
double SecondsToCheckAndStart(const std::wstring& path) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    const double seconds = SecondsFor([&] {
        Require(IsSigned(path) && CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                                 &startup, &started),
                "start the loader");
    });
    const ScopedHandle process(started.hProcess), thread(started.hThread);
    // The process is ended and waited for outside the clock, so that it does not run on into the
    // next measurement.
    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), INFINITE);
    return seconds;
}

}  // namespace

Figures LaunchCurrentGame() {
    const SampleProduct product;
    const ProductServer server(product);
    const std::vector<ScriptValue> arguments = {AnsiToWide(product.Name()), AnsiToWide(SampleProduct::kIcon),
                                                AnsiToWide(SampleProduct::kLoader),
                                                AnsiToWide(LoginParamFor(server.Port()))};
    const std::wstring loader = AnsiToWide(LocalProductFolder(product.Name()) + "loader.exe");
    const auto browser = OpenBrowser(FrontEnd::kNpapi);
    const auto player = browser->Embed(CreatePageWindow());

    const auto ours = [&] { return SecondsToLaunch(*player, arguments); };
    ours();  // makes everything current
    // Fifteen runs of each. The launch above is not among them, so its extra work does not count.
    return Compare(15, ours, [&] { return SecondsToCheckAndStart(loader); });
}

}  // namespace Bench
