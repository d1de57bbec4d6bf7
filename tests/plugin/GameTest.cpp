// Real games, downloaded and launched through the DLL.
#include <windows.h>

#include <psapi.h>

#include <atomic>
#include <thread>
#include <tuple>

#include "runner/GameProtocol.h"
#include "runner/Registry.h"
#include "runner/Text.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/Files.h"
#include "tests/support/Mirror.h"
#include "tests/support/ProductServer.h"
#include "tests/support/game/ImportPatch.h"
#include "tests/support/game/SampleProduct.h"
#include "tests/support/game/StandIns.h"

namespace Testing {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The runner's windows in the plug-in's: the hidden one that the game sends to, and the one that it lies in.
HWND RunnerWindow(HWND pluginWindow, bool visible) {
    HWND child = GetWindow(pluginWindow, GW_CHILD);
    while (child && (IsWindowVisible(child) != FALSE) != visible) child = GetWindow(child, GW_HWNDNEXT);
    return child;
}

class Game : public BothFrontEnds {
protected:
    Game() { Listen(); }
    // The product's folder can be removed only once the game has let go of it.
    ~Game() override { m_player.reset(); }

    void Listen() {
        m_events.clear();
        m_player->onEvent = [this](const PageEvent& event) {
            m_game = event.game;
            m_events.push_back(event.event + L' ' + event.param);
            m_afterEvent(m_events.back());
        };
    }

    ScriptArguments StartArguments() const {
        return {AnsiToWide(m_product.Name()), L"icon.webp", L"loader", AnsiToWide(LoginParamFor(m_server.Port()))};
    }

    static constexpr size_t kProductPlace = 0, kLoaderPlace = 2;

    // Whether a game starts with `name` in the place of the product's or the loader's. One that starts is stopped at
    // once, which lets go of its folder.
    bool StartsUnder(const std::wstring& name, size_t place) {
        ScriptArguments arguments = StartArguments();
        arguments.at(place) = name;
        const ScriptAnswer id = m_player->Call("GameStart", arguments);
        const bool started = id && *id != ScriptValue(L"");
        if (started) m_player->Call("GameStop", {*id});
        return started;
    }

    [[nodiscard]] bool Await(const std::wstring& event) {
        return PumpUntil([&] { return std::ranges::count(m_events, event) > 0; });
    }

    // What the game says in answer to an event.
    std::wstring Ask(const std::wstring& event, const std::wstring& param = L"") {
        const size_t before = m_events.size();
        EXPECT_EQ(m_player->Call("FireGameEvent", {m_game, event, param}), kTrue);
        return PumpUntil([&] { return m_events.size() > before; }) ? m_events[before] : L"";
    }

    // The width of the game's own window, which lies in the loading screen's.
    static LONG GameWidth(HWND pluginWindow) {
        RECT area{};
        for (HWND child = GetWindow(pluginWindow, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (const HWND game = GetWindow(child, GW_CHILD)) GetClientRect(game, &area);
        }
        return area.right;
    }

    SampleProduct m_product;
    Mirror m_mirror{m_product.Folder()};
    TestUpdateServer m_server{AnswerFor(m_product, {m_mirror.Url()})};

    std::wstring m_game;
    std::vector<std::wstring> m_events;
    std::function<void(const std::wstring&)> m_afterEvent = [](const std::wstring&) {};
};
RUN_UNDER_BOTH_FRONT_ENDS(Game);

TEST_P(Game, IsStartedTalkedToResizedAndStoppedByThePage) {
    EXPECT_EQ(m_player->Call("CanStartGameLoader", StartArguments()), kFalse);
    const ScriptAnswer id = m_player->Call("GameStart", StartArguments());
    ASSERT_TRUE(Await(L"GameEvent ready")) << ReadPluginLog();
    EXPECT_EQ(id, ScriptAnswer(m_game));
    EXPECT_THAT(m_events, ElementsAre(L"StateChanged 1", L"StateChanged 2", L"StateChanged 3", L"GameEvent ready"));
    EXPECT_EQ(m_player->Call("CanStartGameLoader", StartArguments()), kTrue);

    // Longer than any fixed buffer, and partly outside the system code page.
    const std::wstring text = std::wstring(10'000, L'\u6E38') + L"\u0E01\U0001F3AE";
    EXPECT_TRUE(Ask(L"say", text) == L"GameEvent echo say " + text);
    EXPECT_EQ(Ask(L"parameters").ends_with(L"/runiniexplore;"), IsActiveX());

    // The game's window is asked to move, and moves when its thread comes to it.
    MoveWindow(m_player->Element(), 0, 0, 321, 200, TRUE);
    EXPECT_TRUE(PumpUntil([&] { return GameWidth(m_player->PluginWindow()) == 321; }));

    EXPECT_EQ(m_player->Call("GameStop", {m_game}), kTrue);
    EXPECT_EQ(m_events.back(), L"StopGame ");
    m_player->Destroy();
    EXPECT_THAT(ReadPluginLog(), HasSubstr("run game of " + m_product.Name() + " success."));
    if (IsActiveX()) {
        EXPECT_THAT(ReadPluginLog(), testing::AllOf(HasSubstr("On close."), HasSubstr("On set client site.")));
    }
}

TEST_P(Game, TheDllCanBeUnloadedInTheMiddleOfADownload) {
    const std::string download = m_product.Download("loader.exe");
    m_mirror.StallAt(download, 1000);
    m_player->Call("GameStart", StartArguments());
    ASSERT_TRUE(PumpUntil([&] { return !m_mirror.Ranges(download).empty(); })) << ReadPluginLog();

    m_player->Destroy();
    m_browser->Unload();
    EXPECT_EQ(LoadedPlugin(), nullptr);
    EXPECT_THAT(m_events, ElementsAre(L"StateChanged 1", L"StateChanged 2"));
}

// The events come from within GameStart, two kinds of tick, the game's message and GameStop.
TEST_P(Game, AHandlerCanDestroyTheInstanceAndUnloadTheDll) {
    for (const std::wstring last :
         {L"StateChanged 1", L"StateChanged 2", L"StateChanged 3", L"GameEvent ready", L"StopGame "}) {
        SCOPED_TRACE(testing::PrintToString(last));
        m_afterEvent = [&](const std::wstring& event) {
            if (event != last) return;
            m_player->Destroy();
            m_browser->Unload();
            PumpMessages();  // as an alert does
            EXPECT_NE(LoadedPlugin(), nullptr) << "its code is on the stack";
        };
        m_player->Call("GameStart", StartArguments());
        if (last == L"StopGame ") m_player->Call("GameStop", {m_game});
        ASSERT_TRUE(Await(last)) << ReadPluginLog();
        ASSERT_TRUE(PumpUntil([&] {
            m_browser->Unload();
            return !LoadedPlugin();
        }));
        EXPECT_EQ(m_events.back(), last);

        ClosePage();
        OpenPage(GetParam());
        Listen();
    }
}

// The installer, or an earlier release, may have left a version file that lists itself as an alias, which no download
// would bring in now.
TEST_P(Game, StartsWithAnInstalledVersionFileThatListsItself) {
    VersionFileListing listing = m_product.Listing();
    listing.links.push_back({{FileSystem::HashFileName("elsewhere"), 1, 100}, {{FileSystem::kVersionFileId, 1, 100}}});
    const uint16_t version = m_product.Packed(FileSystem::kVersionFileName).record.version;
    const TempFolder installed;
    SaveFile(installed / "data.pak",
             BuildPackage({Pack(FileSystem::kVersionFileName, BuildVersionFile(listing), {.version = version}),
                           m_product.Packed("loader.exe"), m_product.Packed(SampleProduct::kIcon)}));
    constexpr const wchar_t* kInstalledPaths = L"software\\tarngame\\path";
    const std::wstring product = AnsiToWide(m_product.Name());
    ASSERT_TRUE(
        RegSetStringValue(HKEY_CURRENT_USER, kInstalledPaths, product.c_str(), AnsiToWide(installed.Path()).c_str()));

    m_player->Call("GameStart", StartArguments());
    // Until the game is ready or has failed.
    EXPECT_TRUE(PumpUntil([&] { return m_events.size() == 3 || std::ranges::count(m_events, L"StateChanged 6") > 0; }));
    EXPECT_THAT(m_events, ElementsAre(L"StateChanged 1", L"StateChanged 3", L"GameEvent ready")) << ReadPluginLog();
    EXPECT_THAT(m_mirror.Downloads(), ElementsAre());
    m_player->Call("GameStop", {m_game});
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kInstalledPaths, product.c_str());
}

// What the process has taken of the system's memory.
int64_t CommittedBytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PagefileUsage;
}

// The largest block that the plug-in has asked for while it is watched.
std::atomic<size_t> largestRequest = 0;

void* WatchedMalloc(size_t size) {
    static const auto malloc = reinterpret_cast<void* (*)(size_t)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "malloc")));
    for (size_t largest = largestRequest; size > largest && !largestRequest.compare_exchange_weak(largest, size);) {
    }
    return malloc(size);
}

// No window shows more of a picture than the whole desktop. So the screen shows the text alone for a larger picture,
// which at 10,000 pixels square would hold 381 MiB of the page's process, and for a file larger than the pixels of
// the largest picture, which holds what no screen shows, even where a few packed bytes declare that file; a smaller
// packed icon is shown. The game itself takes a few MiB on its way to reading the icon.
TEST_P(Game, ShowsTheTextAloneForAnIconLargerThanTheDesktop) {
    const size_t desktop = size_t{4} * GetSystemMetrics(SM_CXVIRTUALSCREEN) * GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const PackOptions onDisk = {.checkOut = CheckOut{.path = SampleProduct::kIcon}};
    PackOptions packed = onDisk;
    packed.method = FileSystem::Compression::kLzo;
    constexpr COLORREF kText = RGB(0, 0, 0), kIcon = RGB(255, 255, 255);
    const std::tuple<std::string, PackOptions, COLORREF> icons[] = {
        {PlainPicture(10'000, 10'000, 0xFFFFFF), onDisk, kText},
        {PlainPicture(192, 192, 0xFFFFFF, desktop), onDisk, kText},
        {PlainPicture(192, 192, 0xFFFFFF, 32 << 20), packed, kText},
        {PlainPicture(192, 192, 0xFFFFFF, desktop / 2), packed, kIcon},
    };
    m_mirror.StallAt(m_product.Download("loader.exe"), 0);
    // Until its screen, and the icon on it, are gone.
    const auto stop = [&] {
        m_player->Call("GameStop", {m_game});
        return PumpUntil([&] { return !RunnerWindow(m_player->PluginWindow(), true); });
    };
    for (const auto& [icon, form, centre] : icons) {
        SCOPED_TRACE(icon.size());
        ASSERT_TRUE(stop()) << "the game that the last icon left";
        m_product.Put(SampleProduct::kIcon, icon, form);
        m_product.Publish();
        m_server.SetAnswer(AnswerFor(m_product, {m_mirror.Url()}));

        // The first game brings the icon, so that the second reads it as soon as its file system is ready.
        m_player->Call("GameStart", StartArguments());
        const std::string iconOnDisk = LocalProductFolder(m_product.Name()) + SampleProduct::kIcon;
        ASSERT_TRUE(PumpUntil([&] { return LoadFile(iconOnDisk) == icon; })) << ReadPluginLog();
        ASSERT_TRUE(stop());
        m_events.clear();
        largestRequest = 0;
        const ImportPatch<void*(size_t)> watch(LoadedPlugin(), "malloc", WatchedMalloc);
        m_player->Call("GameStart", StartArguments());
        const int64_t before = CommittedBytes();
        ASSERT_TRUE(Await(L"StateChanged 2")) << ReadPluginLog();

        const Picture screen = CaptureWindow(m_player->PluginWindow());
        EXPECT_EQ(screen.At(screen.width / 2, screen.height / 2), centre);
        EXPECT_LT(CommittedBytes() - before, int64_t{16} << 20);
        EXPECT_LT(largestRequest, size_t{16} << 20);
    }
    m_mirror.Resume();
    EXPECT_TRUE(Await(L"GameEvent ready")) << ReadPluginLog();
}

// Windows would refuse these names, drop their ends, so that "." would be the folder of every product, or open a
// device; and a NUL would cut the name short, to that of the product. A loader's name is judged as the file that it
// names once its extension follows it, which Windows keeps whatever blank or dot comes before the extension.
TEST_P(Game, StartsNoGameUnderANameThatCannotBeAFolderOrAFileOfItsOwn) {
    const std::wstring product = AnsiToWide(m_product.Name());
    const std::wstring nul(1, L'\0');
    const std::wstring refused[] = {L"a?b",
                                    L"a*b",
                                    L"a|b",
                                    L"a<b",
                                    L"a\"b",
                                    L"a\tb",
                                    L"...",
                                    L"CON",
                                    L"CON ",
                                    L"nul.",
                                    L"Com1",
                                    L"nul.txt",
                                    product + nul + L"x",
                                    L"loader" + nul};
    for (const std::wstring& name : refused) {
        EXPECT_FALSE(StartsUnder(name, kProductPlace)) << testing::PrintToString(name);
        EXPECT_FALSE(StartsUnder(name, kLoaderPlace)) << testing::PrintToString(name);
    }
    for (const std::wstring& name : {std::wstring(L"."), std::wstring(L" "), product + L".", product + L" "}) {
        EXPECT_FALSE(StartsUnder(name, kProductPlace)) << testing::PrintToString(name);
    }
    EXPECT_THAT(m_events, ElementsAre());

    const std::string accepted = "v2.0 beta";
    EXPECT_TRUE(StartsUnder(AnsiToWide(accepted), kProductPlace));
    for (const wchar_t* loader : {L"v2.0 beta", L"loader ", L"loader."}) {
        EXPECT_TRUE(StartsUnder(loader, kLoaderPlace)) << testing::PrintToString(std::wstring(loader));
    }
    RemoveFolder(LocalProductFolder(accepted));
}

// An empty product names the folder that holds every product's, and a loader's name is judged with ".exe" behind it.
// A name that the front end cannot pass on whole is refused, not taken for an empty one.
TEST_P(Game, FindsALoaderOfItsOwnInTheFolderOfAllProductsAndUnderANameThatEndsInABlank) {
    const std::string everyProduct = LocalProductFolder("") + "loader.exe";
    SaveFile(everyProduct, SignedLoader("trusted.exe"));
    SaveFile(LocalProductFolder(m_product.Name()) + "loader .exe", SignedLoader("trusted.exe"));
    const std::wstring product = AnsiToWide(m_product.Name());
    EXPECT_EQ(m_player->Call("CanStartGameLoader", {L"", L"", L"loader", L""}), kTrue);
    EXPECT_EQ(m_player->Call("CanStartGameLoader", {product, L"", L"loader ", L""}), kTrue);

    // Korean, which code page 936 cannot spell.
    for (const std::wstring& name : {std::wstring(1, L'\0') + L"x", std::wstring(L"\uD55C\uAD6D")}) {
        EXPECT_EQ(m_player->Call("CanStartGameLoader", {name, L"", L"loader", L""}), kFalse)
            << testing::PrintToString(name);
    }
    EXPECT_TRUE(DeleteFileA(everyProduct.c_str()));
}

// The stand-in game, which hangs when it is asked to.
class StandInGame : public Game {
protected:
    StandInGame() {
        m_product.PutOnDisk("loader.exe", SignedLoader("standin.exe"));
        m_product.Publish();
        m_server.SetAnswer(AnswerFor(m_product, {m_mirror.Url()}));
    }

    void Play() {
        m_player->Call("GameStart", StartArguments());
        ASSERT_TRUE(Await(L"GameEvent ready")) << ReadPluginLog();
    }
    void Fire(const std::wstring& event, const std::wstring& param = L"") {
        EXPECT_EQ(m_player->Call("FireGameEvent", {m_game, event, param}), kTrue);
    }

    HWND CallbackWindow() const { return RunnerWindow(m_player->PluginWindow(), false); }
    HWND ParentWindow() const { return RunnerWindow(m_player->PluginWindow(), true); }
    HWND GameWindow() const { return GetWindow(ParentWindow(), GW_CHILD); }
};
RUN_UNDER_BOTH_FRONT_ENDS(StandInGame);

// The stand-in answers the stop with a stop of its own, as a game should.
TEST_P(StandInGame, IsReportedStoppedOnceAndHeardNoMoreAfterwards) {
    Play();
    HWND game = GameWindow();
    m_events.clear();
    m_player->Call("GameStop", {m_game});
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(game); }));
    EXPECT_THAT(m_events, ElementsAre(L"StopGame "));

    Play();
    game = GameWindow();
    m_events.clear();
    for (const auto& [kind, text] :
         {std::pair{COPYDATA_KIND_STOPPED, L"one"}, {COPYDATA_KIND_STOPPED, L"two"}, {COPYDATA_KIND_EVENT, L"after"}}) {
        SendCopyData(CallbackWindow(), game, kind, text);
    }
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(game); }));
    EXPECT_THAT(m_events, ElementsAre(L"StopGame one"));
}

// Each call returns while the game still hangs. What was sent to the game meanwhile may never reach it, but once it
// answers again an event is waited for as before, and its window has the new size.
TEST_P(StandInGame, ThatHangsHoldsUpNeitherItsEventsNorAResizeNorAClick) {
    Play();
    Hang hang;
    Fire(L"hang", hang.Name());
    Fire(L"unheard");
    MoveWindow(m_player->Element(), 0, 0, 321, 200, TRUE);
    SendMessageW(m_player->PluginWindow(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_TRUE(hang.Lasts());

    hang.End();
    const HWND game = GameWindow();
    ASSERT_TRUE(PumpUntil([&] { return SendMessageTimeoutW(game, WM_NULL, 0, 0, SMTO_NORMAL, 10, nullptr) != 0; }));
    Fire(L"awake");
    EXPECT_EQ(m_events.back(), L"GameEvent echo awake ");
    EXPECT_TRUE(PumpUntil([&] { return GameWidth(m_player->PluginWindow()) == 321; }));
}

// The game's window is left in a window of the runner's, out of the page, until the game wakes and ends.
TEST_P(StandInGame, ThatHangsHoldsUpNeitherItsStopNorTheClosingOfThePage) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "stop");
        Play();
        const HWND parent = ParentWindow(), game = GameWindow();
        Hang hang;
        Fire(L"hang", hang.Name());
        if (close) {
            m_player->Destroy();
        } else {
            m_player->Call("GameStop", {m_game});
            // The tick that deletes the game has run. The game's window keeps the focus.
            EXPECT_TRUE(PumpUntil([&] { return !IsChild(m_player->PluginWindow(), parent); }));
            SendMessageW(m_player->PluginWindow(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
        }
        EXPECT_TRUE(hang.Lasts());

        hang.End();
        EXPECT_TRUE(PumpUntil([&] { return !IsWindow(game); }));
        // Without an instance nothing ticks on this page any more, and the window stays as it is until the thread ends.
        if (!close) {
            EXPECT_TRUE(PumpUntil([&] { return !IsWindow(parent); }));
        }
    }
}

// Any program may name a window of a busy thread of the browser as the sender.
TEST_P(Game, ReadsTheSendersTitleWithoutWaitingForItsThread) {
    const HWND callback = RunnerWindow(m_player->PluginWindow(), false);
    Hang hang;
    HWND busy = nullptr;
    std::thread thread([&] {
        const HWND window =
            CreateWindowExW(0, L"static", L"busy", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        std::atomic_ref(busy).store(window);
        WaitForSingleObject(hang.Event(), INFINITE);
        DestroyWindow(window);
    });
    ASSERT_TRUE(PumpUntil([&] { return std::atomic_ref(busy).load() != nullptr; }));
    SendCopyData(callback, busy, COPYDATA_KIND_EVENT, L"from a busy thread");
    EXPECT_TRUE(hang.Lasts());
    hang.End();
    thread.join();
    EXPECT_THAT(m_events, ElementsAre());
}

class ActiveXStandInGame : public StandInGame {};
INSTANTIATE_TEST_SUITE_P(, ActiveXStandInGame, testing::Values(FrontEnd::kActiveX), testing::PrintToStringParamName());

// While it is not in-place active, the control refreshes itself at every tick.
TEST_P(ActiveXStandInGame, ThatHangsHoldsUpNoTickOfAnInactiveControl) {
    Play();
    TickCounter ticks(LoadedPlugin());
    As<IOleInPlaceObject>(static_cast<ActiveXEmbedding&>(*m_player).Control())->InPlaceDeactivate();
    Hang hang;
    Fire(L"hang", hang.Name());
    InvalidateRect(GameWindow(), nullptr, FALSE);  // what the game will not paint until it wakes
    ticks.Skip(10'000);
    EXPECT_TRUE(Await(L"StateChanged 4"));
    EXPECT_TRUE(hang.Lasts());
}

// The closed control keeps its window, and a script method makes it anew in there, which takes the focus.
TEST_P(ActiveXStandInGame, ThatHangsHoldsUpNoCallThatBringsBackTheClosedControl) {
    Play();
    Hang hang;
    Fire(L"hang", hang.Name());
    As<IOleObject>(static_cast<ActiveXEmbedding&>(*m_player).Control())->Close(OLECLOSE_NOSAVE);
    EXPECT_EQ(m_player->Call("IsPassAllKey"), kFalse);
    EXPECT_TRUE(hang.Lasts());
}

class NpapiGame : public Game {};
INSTANTIATE_TEST_SUITE_P(, NpapiGame, testing::Values(FrontEnd::kNpapi), testing::PrintToStringParamName());

TEST_P(NpapiGame, FollowsTheInstanceIntoEachNewWindow) {
    auto& player = static_cast<NpapiEmbedding&>(*m_player);
    player.Call("GameStart", StartArguments());

    // The first window is gone before the next one comes; the second outlives its turn.
    const HWND first = CreatePageWindow(m_page);
    player.SetWindow(first);
    DestroyWindow(first);
    const HWND second = CreatePageWindow(m_page);
    player.SetWindow(second);
    ASSERT_TRUE(Await(L"GameEvent ready")) << ReadPluginLog();

    const HWND third = CreatePageWindow(m_page);
    MoveWindow(third, 0, 0, 222, 111, TRUE);
    player.SetWindow(third);
    DestroyWindow(second);
    EXPECT_TRUE(PumpUntil([&] { return GameWidth(third) == 222; }));
    EXPECT_EQ(Ask(L"still", L"there"), L"GameEvent echo still there");
}

// The browser passes UTF-8, which is read in code page 936 as every name is: "\u00E9t\u00E9" as "\u8305t\u8305", and
// "\u4E09\u56FD\u5FD7" as a text that ends in half a character.
TEST_P(NpapiGame, ReadsANameInTheSystemCodePage) {
    const std::string folder = LocalProductFolder(WideToMultiByte(L"\u8305t\u8305", CP_ACP));
    EXPECT_TRUE(StartsUnder(L"\u00E9t\u00E9", kProductPlace));
    EXPECT_NE(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
    RemoveFolder(folder);
    EXPECT_FALSE(StartsUnder(L"\u4E09\u56FD\u5FD7", kProductPlace));
}

class ActiveXGame : public Game {};
INSTANTIATE_TEST_SUITE_P(, ActiveXGame, testing::Values(FrontEnd::kActiveX), testing::PrintToStringParamName());

TEST_P(ActiveXGame, ALoaderLibraryLearnsWhetherTheControlIsActive) {
    static std::optional<uint32_t> flag;
    flag.reset();
    ProtectedMode protectedMode(LoadedPlugin());
    protectedMode.exports["GameLoader_Activate"] = reinterpret_cast<void*>(+[](uint32_t value) { flag = value; });
    ActiveXEmbedding player(m_page);
    player.Call("GameStart", StartArguments());
    ASSERT_TRUE(PumpUntil([] { return flag.has_value(); })) << protectedMode.ReadPluginLog();
    EXPECT_EQ(flag, 0u);

    As<IOleInPlaceObject>(player.Control())->InPlaceDeactivate();
    EXPECT_TRUE(PumpUntil([] { return flag == 1u; }));
}

// A loader library whose game runs on a thread of its own in the browser's process, and hangs there at "hang" until
// `hang` ends.
struct GameOnAThread {
    static inline const Hang* hang = nullptr;
    static inline std::thread thread;
    static inline std::atomic<bool> ended = false;

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (message == WM_COPYDATA && ListItem(CopyDataText(*data), L"event=") == L"hang") {
            ReplyMessage(0);
            WaitForSingleObject(hang->Event(), INFINITE);
        }
        if (message == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcW(window, message, wParam, lParam);
    }

    static int Init(const wchar_t*, const wchar_t*, HINSTANCE, wchar_t* runParameters, int) {
        thread = std::thread([parameters = std::wstring(runParameters)] {
            const std::wstring className = ListItem(parameters, L"/windowclass=");
            WNDCLASSW windowClass = {};
            windowClass.lpfnWndProc = Procedure;
            windowClass.lpszClassName = className.c_str();
            RegisterClassW(&windowClass);
            CreateWindowExW(0, className.c_str(), ListItem(parameters, L"/windowname=").c_str(), WS_CHILD | WS_VISIBLE,
                            0, 0, 100, 100, WindowItem(parameters, L"/parenthwnd="), nullptr, nullptr, nullptr);
            for (MSG message; GetMessageW(&message, nullptr, 0, 0) > 0;) DispatchMessageW(&message);
            ended = true;
        });
        return 1;
    }
};

TEST_P(ActiveXGame, ALoaderLibraryWhoseGameHangsOnAThreadOfItsOwnHoldsUpNeitherItsEventsNorItsStop) {
    Hang hang;
    GameOnAThread::hang = &hang;
    GameOnAThread::ended = false;
    ProtectedMode protectedMode(LoadedPlugin());
    protectedMode.exports["GameLoader_Init"] = reinterpret_cast<void*>(GameOnAThread::Init);
    ActiveXEmbedding player(m_page);
    const ScriptAnswer id = player.Call("GameStart", StartArguments());
    ASSERT_TRUE(id);
    HWND parent = nullptr, game = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        parent = RunnerWindow(player.PluginWindow(), true);
        return (game = GetWindow(parent, GW_CHILD)) != nullptr;
    })) << protectedMode.ReadPluginLog();

    player.Call("FireGameEvent", {*id, L"hang", L""});
    // The game may still read an event that it did not take in time, so its text is kept, but one such at a time.
    const std::wstring large(1 << 20, L'x');
    const int64_t before = CommittedBytes();
    for (int i = 0; i < 32; ++i) player.Call("FireGameEvent", {*id, L"unheard", large.c_str()});
    EXPECT_LT(CommittedBytes() - before, int64_t{16} << 20);
    player.Call("GameStop", {*id});
    EXPECT_TRUE(PumpUntil([&] { return !IsChild(player.PluginWindow(), parent); }));
    EXPECT_TRUE(hang.Lasts());

    hang.End();
    EXPECT_TRUE(PumpUntil([&] { return GameOnAThread::ended && !IsWindow(game) && !IsWindow(parent); }));
    GameOnAThread::thread.join();
}

// Under code page 936, where Korean and Thai are missing, each of the first three would be a row of "?", and the
// second and the third would share a folder. Windows writes "\u00E9" for the missing "\u00C9", and "-" for
// a soft hyphen.
TEST_P(ActiveXGame, StartsNoGameUnderANameThatTheCodePageCannotSpellExactly) {
    for (const wchar_t* name :
         {L"\uD55C\uAD6D\uC5B4", L"\uD55C\uAD6D", L"\u0E01\u0E02", L"\u00C9t\u00E9", L"a\u00ADb"}) {
        EXPECT_FALSE(StartsUnder(name, kProductPlace)) << testing::PrintToString(std::wstring(name));
        EXPECT_FALSE(StartsUnder(name, kLoaderPlace)) << testing::PrintToString(std::wstring(name));
    }
    EXPECT_THAT(m_events, ElementsAre());

    for (const wchar_t* name : {L"\u00E9t\u00E9", L"\u4E09\u56FD\u5FD7"}) {
        EXPECT_TRUE(StartsUnder(name, kProductPlace)) << testing::PrintToString(std::wstring(name));
        const std::string folder = LocalProductFolder(WideToMultiByte(name, CP_ACP));
        RemoveFolder(folder);
        EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES) << "left behind";
    }
}

}  // namespace
}  // namespace Testing
