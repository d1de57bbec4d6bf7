// Games from their start to their stop.
#include <regex>

#include "runner/GameProtocol.h"
#include "runner/Registry.h"
#include "runner/Text.h"
#include "tests/runner/Page.h"

namespace Testing {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The text that the loading screen last drew.
struct NotedCaption {
    // Holds one text, that of the latest call; a test that wants the current one first makes the
    // window paint.
    std::wstring text;
    // Notes the text and then draws it with the real function, so the screenshots still show it.
    Replaced<decltype(DrawTextW)> draw{"DrawTextW", [this](HDC context, const wchar_t* drawn, auto... rest) -> int {
                                           text = drawn;
                                           return draw.Original(context, drawn, rest...);
                                       }};
};

// For a look by eye; they stay in the folder where the test runs.
void SaveScreenshot(const Page& page, const std::string& name) {
    SaveWindowAsPng(page.host.get(), "screenshots/" + name + ".png");
}

LONG Width(HWND window) {
    // Zeroed, so a window that does not exist counts as 0 wide. A client area starts at 0, which
    // makes its right edge its width.
    RECT area = {};
    GetClientRect(window, &area);
    return area.right;
}

// Asks the running game for the parameters it was started with; the answer is the last event by
// the time Fire returns. The GUIDs of the window class and window name cannot be foretold and are
// replaced. The pattern wants "/w" or "/c" after them, so the GUID in gameeventname, which
// "/explorer" follows, stays and is compared literally.
std::string RunParameters(Page& page) {
    page.Fire(L"parameters");
    return std::regex_replace(page.events.back(), std::regex(R"(\{[-0-9A-F]{36}\};/(w|c))"), "GUID;/$1");
}

// Has to be called while the game runs, since it asks the page for its present windows. The order
// of the parameters counts, as the two texts are compared whole.
std::string ExpectedRunParameters(const Page& page, uint16_t port) {
    char program[MAX_PATH];
    // The browser that the game is told of is the program that hosts the plugin, here the test
    // itself.
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    const auto decimal = [](HWND window) { return std::to_string(reinterpret_cast<INT_PTR>(window)); };
    return "GameEvent /gamloginparam=" + LoginParamFor(port) + ";/parenthwnd=" + decimal(page.ParentWindow()) +
           ";/windowclass=GUID;/windowname=GUID;/callbackhwnd=" + decimal(page.CallbackWindow()) +
           ";/gameeventname=Global\\TarnGame{0179494C-2123-4A5B-870E-980ECACDFBBD};/explorer=" + program + ';';
}

// Each test has a product with a server of its own, so counts of downloads start from nothing. The
// caption is noted from before the first page exists.
class Game : public testing::Test {
protected:
    bool Start(Page& page) { return page.Start(product, product.server.Port()); }
    void StallLoader(uint32_t percent = 0) {
        // With 0 percent not a byte of the loader arrives; 53 lets it go on to a little over half.
        // The download then waits there until Resume, which holds the loading screen still for a
        // test to look at.
        product.mirror.StallAt(product.Download("loader.exe"), product.DownloadSize("loader.exe") * percent / 100);
    }

    ServedProduct product;
    NotedCaption caption;
};

TEST_F(Game, LoadsFromAnEmptyFolderTalksToThePageAndIsStoppedByIt) {
    Page page;
    StallLoader();
    ASSERT_TRUE(Start(page));
    // State 1 is told during the start itself, before a single tick.
    EXPECT_THAT(page.events, ElementsAre("StateChanged 1"));
    ASSERT_TRUE(page.RunUntil("StateChanged 2"));
    // No game runs yet that could hear this, and the list of events below shows that no echo of it
    // comes later.
    page.Fire(L"too early");

    // A good half of the loader counts as two fifths, since storing it is still to come.
    page.loader->Tick(0);
    StallLoader(53);
    // Waits for the exact text, as the percentage climbs over several ticks before the stalled
    // download makes it stand still.
    ASSERT_TRUE(page.RunUntil([&] { return caption.text == L"精彩马上呈现，敬请期待(68%)..."; })) << caption.text;
    // The icon's sun lies right of the centre and above it.
    ASSERT_TRUE(page.RunUntil([&] { return CaptureWindow(page.host.get()).At(348, 224) == RGB(255, 232, 170); }));
    SaveScreenshot(page, "loading");

    product.mirror.Resume();
    ASSERT_TRUE(page.RunUntil("GameEvent ready"));
    // Chinese text goes to the game and comes back in the echo, so both directions have to keep
    // characters beyond ASCII.
    page.Fire(L"greet", L"你好");
    EXPECT_THAT(page.events, ElementsAre("StateChanged 1", "StateChanged 2", "StateChanged 3", "GameEvent ready",
                                         "GameEvent echo greet 你好"));
    EXPECT_EQ(RunParameters(page), ExpectedRunParameters(page, product.server.Port()));
    // The game paints in its own process and its own time, so the corner may still be black when
    // the game has said that it is ready.
    EXPECT_TRUE(page.RunUntil([&] { return CaptureWindow(page.host.get()).At(5, 5) != RGB(0, 0, 0); }));
    SaveScreenshot(page, "running");

    MoveWindow(page.host.get(), 0, 0, 500, 400, TRUE);
    // Moving the host does not by itself tell the loader, which learns the new size from this
    // call. The game's window follows a little later, hence the wait.
    page.loader->OnHostResize(page.host.get());
    EXPECT_TRUE(page.RunUntil([&] { return Width(page.GameWindow()) == 500; }));

    page.events.clear();
    page.loader->StopGame(page.game.c_str());
    // The second stop and the tick after it must be without effect: the page hears of one stop,
    // with no text, since the game gave none.
    page.loader->StopGame(page.game.c_str());
    page.loader->Tick(0);
    EXPECT_THAT(page.events, ElementsAre("StopGame "));
    EXPECT_EQ(page.ParentWindow(), nullptr);
    // The file is in use for as long as the process lives.
    EXPECT_TRUE(PumpUntil([&] { return DeleteFileA((LocalProductFolder(product.Name()) + "loader.exe").c_str()); }));
    // The log names the product but must not hold the login parameter that went with it.
    EXPECT_THAT(ReadPluginLog(), AllOf(HasSubstr("<INF>: run game of " + product.Name() + " success."),
                                       Not(HasSubstr(LoginParamFor(product.server.Port())))));
}

TEST_F(Game, RunsAsALibraryUnderProtectedModeAndStopsItself) {
    ProtectedMode mode;
    // True stands for a page inside Internet Explorer, where the game is loaded as a DLL into the
    // browser's process.
    Page page(true);
    ASSERT_TRUE(Start(page));
    ASSERT_TRUE(page.RunUntil("GameEvent ready")) << mode.ReadPluginLog();
    // The window belongs to the thread of this test, which could not be so if the game ran as a
    // process of its own.
    EXPECT_EQ(GetWindowThreadProcessId(page.GameWindow(), nullptr), GetCurrentThreadId());
    EXPECT_EQ(RunParameters(page), ExpectedRunParameters(page, product.server.Port()) + "/runiniexplore;");
    // The sample library lacks this function. That is noted as mere information, and the game runs
    // all the same.
    EXPECT_THAT(mode.ReadPluginLog(), HasSubstr("<INF>: get function GameLoader_Exit ptr failed."));

    page.events.clear();
    // This time the game ends itself and gives a text, which reaches the page with the stop. The
    // StopGame that follows comes too late to be told as a second one.
    page.Fire(L"quit", L"bye");
    page.loader->StopGame(page.game.c_str());
    page.loader->Tick(0);
    EXPECT_THAT(page.events, ElementsAre("StopGame bye"));
    EXPECT_EQ(page.ParentWindow(), nullptr);
}

TEST_F(Game, IsWatchedEveryTenSecondsAlsoWhenTheTickCountWraps) {
    // The count wraps in the first interval: 4294962295 + 9999 gives 4998, and one more 4999. The
    // unsigned difference is still 10000, whereas a comparison of the two counts themselves would
    // find the later one smaller.
    DWORD now = MAXDWORD - 5000;
    Page page;
    ASSERT_TRUE(Start(page));
    ASSERT_TRUE(page.RunUntil("StateChanged 2"));
    // From here the time stands still unless the test moves it. That happens before the game is
    // launched, so the first interval begins at a known count.
    Replaced<decltype(GetTickCount)> clock("GetTickCount", [&] { return now; });
    ASSERT_TRUE(page.RunUntil("GameEvent ready"));
    const auto eventsAfter = [&](DWORD milliseconds) {
        now += milliseconds;
        page.events.clear();
        // Three ticks at the same time, so that a state told at each tick instead of once per
        // interval would show up three times.
        for (int tick = 0; tick < 3; ++tick) page.loader->Tick(0);
        return page.events;
    };
    EXPECT_THAT(eventsAfter(9999), ElementsAre());
    // The tenth second is complete with this millisecond: the window was found, and state 4 says
    // that the game is alive.
    EXPECT_THAT(eventsAfter(1), ElementsAre("StateChanged 4"));

    // Under another title the window is no longer the game's. It is hidden too: whenever it painted itself, it would
    // take the area that it covers out of what its parent has to repaint.
    ShowWindow(page.GameWindow(), SW_HIDE);
    // Kept to be given back below, when the window has to be recognised again.
    char title[64];
    GetWindowTextA(page.GameWindow(), title, sizeof(title));
    SetWindowTextA(page.GameWindow(), "other");
    EXPECT_THAT(eventsAfter(9999), ElementsAre());
    // State 5 tells that the game is lost, again no sooner than ten seconds after the last look.
    EXPECT_THAT(eventsAfter(1), ElementsAre("StateChanged 5"));
    // Forces the painting now; otherwise the caption would still be an older text.
    UpdateWindow(page.ParentWindow());
    EXPECT_EQ(caption.text, L"游戏意外退出，按F5刷新......");
    SetWindowTextA(page.GameWindow(), title);
    // No time has passed, yet the game is found again: after a loss the loader does not wait out
    // the ten seconds.
    EXPECT_THAT(eventsAfter(0), ElementsAre("StateChanged 4"));
}

// The product's installer has left a package.
class InstalledGame : public Game {
protected:
    // In a folder of its own, or in a subfolder of that whose name need not be one of the code page.
    void Install(const std::vector<PackedFile>& files, const std::wstring& subfolder = L"") {
        // The package is written under a path of the code page and then moved with the wide
        // functions, because the subfolder's name may not exist in the code page. A second call
        // replaces the package and the folder's entry.
        SaveFile(m_folder / "data.pak", BuildPackage(files));
        if (!subfolder.empty()) {
            // Set before the folder is made, so the destructor also clears up after a move that
            // failed.
            m_subfolder = AnsiToWide(m_folder.Path()) + L'\\' + subfolder;
            ASSERT_TRUE(CreateDirectoryW(m_subfolder.c_str(), nullptr));
            ASSERT_TRUE(MoveFileW(AnsiToWide(m_folder / "data.pak").c_str(), (m_subfolder + L"\\data.pak").c_str()));
        }
        NameFolder(subfolder.empty() ? AnsiToWide(m_folder.Path()) : m_subfolder);
    }
    void NameFolder(const std::wstring& folder) {
        // The installer's entry: a value with the product's name that holds the folder of its
        // package. Writing it again points the product to another folder.
        ASSERT_TRUE(RegSetStringValue(HKEY_CURRENT_USER, kKey, m_name.c_str(), folder.c_str()));
    }
    std::wstring FolderBeside(const std::wstring& name) const { return AnsiToWide(m_folder.Path()) + L'\\' + name; }
    ~InstalledGame() override {
        // The entry is in the user's real registry and would outlive the test. The package goes
        // before its subfolder, as a folder must be empty to be removed, and both go before the
        // temporary folder, whose own destructor runs after this body.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, m_name.c_str());
        // The temporary folder's removal cannot spell it.
        if (m_subfolder.empty()) return;
        DeleteFileW((m_subfolder + L"\\data.pak").c_str());
        RemoveDirectoryW(m_subfolder.c_str());
    }

private:
    static constexpr const wchar_t* kKey = L"software\\tarngame\\path";
    const TempFolder m_folder;
    // The product belongs to the base class, which is complete before this member is made.
    const std::wstring m_name = AnsiToWide(product.Name());
    // Empty while the package lies in the temporary folder itself; then there is nothing more to
    // remove.
    std::wstring m_subfolder;
};

TEST_F(InstalledGame, DownloadsNothingThatTheInstalledPackageHolds) {
    Install(
        {product.Packed(FileSystem::kVersionFileName), product.Packed("loader.exe"), product.Packed(product.kIcon)});
    Page page;
    ASSERT_TRUE(Start(page));
    EXPECT_TRUE(page.RunUntil("GameEvent ready"));
    // State 2 is missing: the page hears of it when something has to be downloaded, and here all
    // that the start needs is in the package.
    EXPECT_THAT(page.events, ElementsAre("StateChanged 1", "StateChanged 3", "GameEvent ready"));
    EXPECT_THAT(product.mirror.Downloads(), ElementsAre());
}

// Korean, under code page 936: the folder has no name in the code page but its short one.
TEST_F(InstalledGame, IsFoundInAFolderThatTheCodePageCannotSpell) {
    const std::wstring korean = L"\uD55C\uAD6D\uC5B4";
    // The premise of the test: the name does not survive the way into the code page and back.
    // Where it did, the rest would prove nothing.
    ASSERT_NE(AnsiToWide(WideToMultiByte(korean.c_str(), CP_ACP)), korean);
    Install({product.Packed(FileSystem::kVersionFileName), product.Packed("loader.exe"), product.Packed(product.kIcon)},
            korean);
    {
        // The block ends the first page, and with it the use of the package, before the product is
        // pointed elsewhere.
        Page page;
        ASSERT_TRUE(Start(page));
        EXPECT_TRUE(page.RunUntil("GameEvent ready"));
        EXPECT_THAT(product.mirror.Downloads(), ElementsAre());
    }

    // A folder that is not there has no short name either.
    NameFolder(FolderBeside(korean + L"2"));
    Page page;
    ASSERT_TRUE(Start(page));
    EXPECT_THAT(ReadPluginLog(), HasSubstr("<WAR>: the installed package of product " + product.Name() +
                                           " is passed over: code page 936 cannot spell its folder, which has no "
                                           "short name either."));
}

TEST_F(InstalledGame, FailsAtOnceWhereTheInstalledPackageIsAheadOfTheServer) {
    const std::string versionFile = product.Content(FileSystem::kVersionFileName);
    // The server offers version 1, so a stored version 5 could be replaced only by going
    // backwards.
    const PackedFile aheadLoader =
        Pack("loader.exe", SignedLoader("trusted.exe"), {.version = 5, .checkOut = CheckOut{.path = "loader.exe"}});
    // In the first case the version file is the server's own and the loader is ahead; in the
    // second the version file itself is, so the failure comes before other files matter. The log
    // names a file by the first 16 characters of its download's name.
    const std::pair<std::vector<PackedFile>, std::string> cases[] = {
        {{product.Packed(FileSystem::kVersionFileName), aheadLoader, product.Packed(product.kIcon)},
         "<ERR>: Update file " + product.Download("loader.exe").substr(0, 16) + ".pak failed"},
        {{Pack(FileSystem::kVersionFileName, versionFile, {.version = 5})}, "<ERR>: Update version file failed"},
    };
    for (const auto& [files, line] : cases) {
        Install(files);
        Page page;
        ASSERT_TRUE(Start(page));
        // The pauses between tries are not skipped here, so a start that tried again and again
        // would show in the time.
        const DWORD start = GetTickCount();
        EXPECT_TRUE(page.RunUntil([&] { return page.HasHeard("StateChanged 6"); })) << line;
        EXPECT_LT(GetTickCount() - start, 5000u) << line;
        EXPECT_THAT(ReadPluginLog(), HasSubstr(line + ": the server's version 1 cannot replace the stored version 5."));
    }
    // Neither case may ask the server for a file, since no download could settle the difference.
    EXPECT_THAT(product.mirror.Downloads(), ElementsAre());
}

TEST_F(Game, PutsNothingBesideTheLoaderButTheFilesThatItAsksFor) {
    const std::string folder = LocalProductFolder(product.Name());
    const auto isThere = [&](const char* file) {
        return GetFileAttributesA((folder + file).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    // The published record, not the program, says where a file is to be put. Here it names a DLL
    // beside the loader, which the host never asked for.
    const CheckOut planted = {.path = "uxtheme.dll"};
    constexpr const char* kRefused = ".pak is not one that the host has asked for.";
    product.Put("loader.exe", SignedLoader("trusted.exe"), {.checkOut = planted});
    product.Release();
    Page page;
    ASSERT_TRUE(Start(page));
    EXPECT_TRUE(page.RunUntil([&] { return page.HasHeard("StateChanged 6"); }));
    // The refusal is final: the loader is downloaded once and not tried again.
    EXPECT_THAT(product.mirror.Ranges(product.Download("loader.exe")), testing::SizeIs(1));
    EXPECT_THAT(ReadPluginLog(), HasSubstr(kRefused));

    // The loader's record is good again and the icon's is not. A loader is needed and an icon is
    // not, so this start goes through without the icon.
    product.PutOnDisk("loader.exe", SignedLoader("trusted.exe"));
    product.Put(product.kIcon, SampleIcon(), {.checkOut = planted});
    product.Release();
    Page next;
    ASSERT_TRUE(Start(next));
    EXPECT_TRUE(next.RunUntil("GameEvent ready"));
    EXPECT_FALSE(isThere("uxtheme.dll"));
    // Shows that the folder is the right one, so the missing DLL above is not due to a wrong path.
    EXPECT_TRUE(isThere("loader.exe"));
    EXPECT_THAT(ReadPluginLog(), HasSubstr(kRefused));
}

// Windows looks for what a library imports in the current folder too, which a game started in this browser before may
// have made its product folder; and under protected mode a site can leave libraries in that folder.
TEST_F(Game, TakesNoLibraryThatItsLoaderImportsFromBesideTheLoader) {
    ProtectedMode mode;
    product.PutOnDisk("importing.dll", SignedLoader("importing_loader.dll"));
    product.Release();
    const std::string folder = mode.LowProductFolder(product.Name());
    // The library that importing.dll needs is signed like a good loader, so it is kept out by
    // where Windows is made to look and not by its signature.
    SaveFile(folder + "loaderpart.dll", SignedLoader("loaderpart.dll"));

    wchar_t current[MAX_PATH];
    ASSERT_TRUE(GetCurrentDirectoryW(MAX_PATH, current));
    // Once with the folder merely holding the library, and once with it as the current folder, a
    // second way for Windows to find it.
    for (const bool isCurrent : {false, true}) {
        SCOPED_TRACE(isCurrent);
        if (isCurrent) SetCurrentDirectoryA(folder.c_str());
        Page page(true);
        page.loader->StartGame(product.Name().c_str(), product.kIcon, "importing",
                               LoginParamFor(product.server.Port()).c_str());
        // Ends on either outcome, so that a game that does start is reported at once and not after
        // a timeout.
        EXPECT_TRUE(page.RunUntil([&] { return page.HasHeard("StateChanged 3") || page.HasHeard("StateChanged 6"); }));
        EXPECT_TRUE(page.HasHeard("StateChanged 6"));
        EXPECT_EQ(GetModuleHandleW(L"loaderpart.dll"), nullptr);
    }
    // The current folder belongs to the whole process: later tests would run in the product's
    // folder, and Windows would not let it be removed.
    SetCurrentDirectoryW(current);
    EXPECT_THAT(mode.ReadPluginLog(), HasSubstr("<ERR>: load game library " + folder + "importing.dll failed."));
}

// Vista as first shipped refuses the flags that keep the loader's folder out of the search, and lacks AddDllDirectory.
TEST_F(Game, RunsAsALibraryWhereWindowsLacksTheSearchFlags) {
    constexpr DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                   LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                   LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    ProtectedMode mode;
    // An entry of null stands for a function that the system's library does not export.
    mode.exports["AddDllDirectory"] = nullptr;
    Replaced<decltype(LoadLibraryExW)> load("LoadLibraryExW", [&](const wchar_t* path, HANDLE file, DWORD flags) {
        // A call without any of the flags goes to the real function. One with them fails as on the
        // old system, so the game can get ready only if the runner loads its library once more
        // without them.
        if (!(flags & kSearchFlags)) return load.Original(path, file, flags);
        SetLastError(ERROR_INVALID_PARAMETER);
        return HMODULE{};
    });
    Page page(true);
    ASSERT_TRUE(Start(page));
    EXPECT_TRUE(page.RunUntil("GameEvent ready")) << mode.ReadPluginLog();
}

TEST_F(Game, FailsWithoutALoaderThatItCanHaveAndTrust) {
    // Without this, the tries for the damaged file would wait between one another.
    const SkippedPauses pauses;
    // The icon arrives intact but is no image; the loading screen has to do without it and still
    // show its caption.
    product.Put(product.kIcon, "no picture");
    product.PutOnDisk("damaged.exe", "never served whole");
    product.PutOnDisk("loader.exe", SignedLoader("unknown-issuer.exe"));
    product.PutOnDisk("loader.dll", SignedLoader("unknown-issuer.dll"));
    product.Release();
    // Replaced after the release with noise of the same length, so the size is as promised and
    // just the content gives the damage away.
    SaveFile(product.DownloadPath("damaged.exe"), RandomContent(product.DownloadSize("damaged.exe")));

    ProtectedMode mode;
    // A loader that the version file does not list, one whose download never fits its record, and
    // two that arrive whole but are signed under an unknown issuer: a program, and a library for
    // the page in Internet Explorer.
    const std::pair<const char*, bool> cases[] = {
        {"unlisted", false}, {"damaged", false}, {"loader", false}, {"loader", true}};
    for (const auto& [loader, inIE] : cases) {
        SCOPED_TRACE(loader);
        Page page(inIE);
        page.loader->StartGame(product.Name().c_str(), product.kIcon, loader,
                               LoginParamFor(product.server.Port()).c_str());
        ASSERT_TRUE(page.RunUntil("StateChanged 6"));
        // One more tick after the failure must not bring the loading caption back.
        page.loader->Tick(0);
        UpdateWindow(page.ParentWindow());
        EXPECT_EQ(caption.text, L"加载游戏失败，按F5刷新.....");
        EXPECT_FALSE(page.HasHeard("StateChanged 3"));
        // The product's files are let go on each failure, not just when the page ends. Under
        // protected mode the log lies elsewhere and is read through the mode.
        EXPECT_THAT(inIE ? mode.ReadPluginLog() : ReadPluginLog(), HasSubstr("Exit file system of product"));
    }
    EXPECT_THAT(ReadPluginLog(), HasSubstr("verify game loader " + LocalProductFolder(product.Name()) + "loader.exe"));
    const std::string library = mode.LowProductFolder(product.Name()) + "loader.dll";
    EXPECT_THAT(mode.ReadPluginLog(), HasSubstr("verify game loader " + library));
    // Looked up by its full path: the refused library must not have been mapped into this process
    // at all.
    EXPECT_EQ(GetModuleHandleA(library.c_str()), nullptr);
}

// The icon's packed form cannot be unpacked to the size that its record gives, so it would be none at the next tick
// either, and trying again at every tick would cost its work and a line each time.
TEST_F(Game, TriesToOpenAnIconThatCannotBeReadOnce) {
    // The content has 65536 bytes and its record promises 65537, so the file arrives as published
    // and fails at the unpacking.
    product.Put(product.kIcon, std::string(65536, 'x'),
                {.method = FileSystem::Compression::kSnappy, .declaredSize = 65537});
    product.Release();
    // Keeps the loader from arriving, so the loading screen stays up and goes on wanting its icon
    // while the ticks are counted.
    StallLoader();
    char line[80];
    // The log names a stored file by the hash of its name in 16 hexadecimal digits, which ties the
    // line to the icon.
    std::snprintf(line, sizeof line, "uncompress failed when open read file %016llx.pak",
                  FileSystem::HashFileName(product.kIcon));
    const auto count = [&line] {
        const std::string log = ReadPluginLog();
        size_t found = 0;
        for (size_t at = log.find(line); at != log.npos; at = log.find(line, at + 1)) ++found;
        return found;
    };

    Page page;
    ASSERT_TRUE(Start(page));
    // Waits for the first failure; without it the count after the ticks might be 0 and say nothing
    // about repetition.
    ASSERT_TRUE(page.RunUntil([&] { return count() > 0; }));
    // A hundred more chances to try again; the count must still be 1.
    for (int tick = 0; tick < 100; ++tick) page.loader->Tick(0);
    EXPECT_EQ(count(), 1u);
    product.mirror.Resume();
    // The unreadable icon does not keep the game from starting.
    EXPECT_TRUE(page.RunUntil("GameEvent ready"));
}

// A scanner may hold a loader that has just been written, and let it go a moment later.
TEST_F(Game, LaunchesALoaderThatAnotherProcessHoldsForAMoment) {
    const std::wstring loader = AnsiToWide(LocalProductFolder(product.Name()) + "loader.exe");
    ScopedHandle scanner;
    // Counts the times that the loader is opened for reading and nothing else; opening it to write
    // it does not count.
    int looks = 0;
    Replaced<decltype(CreateFileW)> open(
        "CreateFileW", [&](const wchar_t* path, DWORD access, DWORD sharing, SECURITY_ATTRIBUTES* security,
                           DWORD disposition, DWORD flags, HANDLE model) {
            // The scanner takes the file just before the runner's first look at it, and lets it go before the next.
            if (path == loader && access == GENERIC_READ && ++looks == 1) {
                // Shares nothing, so the runner's own opening right below fails with a sharing
                // violation. The real function is called directly, since CreateFileW would lead
                // back into this replacement.
                scanner.reset(open.Original(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
                EXPECT_NE(scanner.get(), INVALID_HANDLE_VALUE);
            } else if (path == loader) {
                // Any further opening of the loader finds the scanner gone. Where it held nothing,
                // this does no harm.
                scanner.reset();
            }
            return open.Original(path, access, sharing, security, disposition, flags, model);
        });

    Page page;
    ASSERT_TRUE(Start(page));
    EXPECT_TRUE(page.RunUntil("GameEvent ready"));
    EXPECT_THAT(page.events, ElementsAre("StateChanged 1", "StateChanged 2", "StateChanged 3", "GameEvent ready"));
    // One look that failed and one that succeeded: the runner tried again, and it did not open the
    // file a third time.
    EXPECT_EQ(looks, 2);
}

TEST_F(Game, FailsWhenItsLibraryCannotBeUsed) {
    // A function that is there but answers 0, which the runner must take as a refusal. It captures
    // nothing, so it can become a plain function pointer.
    GameLoaderInit* refuse = [](auto...) { return 0; };
    // The first two functions are needed and are missing here; the third case finds its function
    // and is turned away by it.
    const std::tuple<const char*, void*, const char*> cases[] = {
        {"GameLoader_Init", nullptr, "<ERR>: get function GameLoader_Init ptr failed."},
        {"GameLoader_Activate", nullptr, "<ERR>: get function GameLoader_Activate ptr failed."},
        {"GameLoader_Init", reinterpret_cast<void*>(refuse),
         "<ERR>: call init game loader function GameLoader_Init failed."},
    };
    ProtectedMode mode;
    for (const auto& [name, function, line] : cases) {
        mode.exports[name] = function;
        Page page(true);
        ASSERT_TRUE(Start(page));
        EXPECT_TRUE(page.RunUntil("StateChanged 6"));
        EXPECT_THAT(mode.ReadPluginLog(), HasSubstr(line));
        // Gives the real function back, so that the next case fails for its own reason.
        mode.exports.erase(name);
    }
}

TEST_F(Game, FailsWhenNoServerAnswersAndLogsNothingOfTheLoginParameter) {
    const SkippedPauses pauses;
    const Listener refusing;
    Page page;
    const std::string port = std::to_string(refusing.Port());
    // The token and the address are put inside the parameter, so the log can be searched for the
    // encoded whole as well as for its decoded parts.
    const std::string login = LoginParamWith("Token=hunter2;UpdateServerAddress=127.0.0.1;UpdateServerPort=" + port);
    page.loader->StartGame(product.Name().c_str(), nullptr, "loader", login.c_str());
    ASSERT_TRUE(page.RunUntil("StateChanged 6"));
    // The failure has to be logged without the address that could not be reached, as that too came
    // from the login parameter.
    for (const std::string& secret : {login, std::string("hunter2"), std::string("127.0.0.1")}) {
        EXPECT_THAT(ReadPluginLog(), Not(HasSubstr(secret)));
    }
}

// The start fails as soon as the version file has had its tries, each of which costs the server one request and the
// log a few lines.
TEST_F(Game, FailsInTimeWhereItsFolderCannotBeMade) {
    const SkippedPauses pauses;
    const std::string folder = LocalProductFolder(product.Name());
    // The path without its closing backslash. A file of that name makes it impossible to create
    // the folder.
    const std::string inTheWay = folder.substr(0, folder.size() - 1);
    SaveFile(inTheWay, "in the folder's way");
    const std::string longName(240, 'n');  // its paths pass what Windows takes
    for (const std::string& name : {product.Name(), longName}) {
        SCOPED_TRACE(name.size());
        // Both the list of downloads and the log go on growing from case to case, so each is
        // judged by what it gained.
        const size_t requests = product.mirror.Downloads().size();
        const size_t logSize = ReadPluginLog().size();
        Page page;
        // The start is accepted, as the name itself is in order; the failure comes later as state
        // 6.
        ASSERT_NE(page.loader->StartGame(name.c_str(), product.kIcon, product.kLoader,
                                         LoginParamFor(product.server.Port()).c_str()),
                  "");
        ASSERT_TRUE(page.RunUntil("StateChanged 6"));
        EXPECT_LE(product.mirror.Downloads().size() - requests, 101u);
        // A limit on what a failing start may write, so that an error repeated at each tick would
        // stand out.
        EXPECT_LT(ReadPluginLog().size() - logSize, 300'000u);
    }
    // The file stands where the product's folder would be, not in it, so it is deleted by itself.
    DeleteFileA(inTheWay.c_str());
    RemoveFolder(LocalProductFolder(longName));
}

TEST_F(Game, IsRefusedForUnsafeTextsButNotForAnUndecodableLoginParameter) {
    Page page;
    const char* name = product.Name().c_str();
    // Each would leave the product's folder or change its meaning: separators, a drive, the parent
    // folder, a variable of the environment, and nothing at all. They are tried both as the
    // product and as the loader.
    for (const char* unsafe : {"", "a\\b", "a/b", "c:", "..", "%OS%", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(page.loader->StartGame(unsafe, "", "loader", ""), "");
        EXPECT_EQ(page.loader->StartGame(name, "", unsafe, ""), "");
    }
    // The semicolon would end the login parameter early and let the page name a parent window of
    // its own.
    EXPECT_EQ(page.loader->StartGame(name, "", "loader", "secret;/parenthwnd=1"), "");
    // A refused start must leave no trace: neither a window nor an event.
    EXPECT_EQ(page.ParentWindow(), nullptr);
    EXPECT_THAT(page.events, ElementsAre());

    // A parameter that cannot be decoded is logged as an error, without its text, and the start
    // goes on; the missing icon name is no obstacle either.
    EXPECT_NE(page.loader->StartGame(name, nullptr, "loader", "secret?"), "");
    EXPECT_THAT(ReadPluginLog(), AllOf(HasSubstr("<ERR>: the login parameter"),
                                       HasSubstr("<ERR>: decode login parameter"), Not(HasSubstr("secret"))));
}

TEST_F(Game, HearsOnlyItsOwnWindowAndNoMoreThanThatSent) {
    Page page;
    ASSERT_TRUE(Start(page));
    // A window of this process that is not the game's, though it knows where to send.
    const Window untitled = NewHostWindow();
    // The game has no window yet, so there is nothing that this sender could rightly be taken for.
    SendCopyData(page.CallbackWindow(), untitled.get(), COPYDATA_KIND_STOPPED, L"before the launch");
    ASSERT_TRUE(page.RunUntil("GameEvent ready"));
    SendCopyData(page.CallbackWindow(), untitled.get(), COPYDATA_KIND_STOPPED, L"after the launch");
    // The sender is right this time, but 7 is not a kind that the page's window knows.
    SendCopyData(page.CallbackWindow(), page.GameWindow(), 7, L"of an unknown kind");

    wchar_t text[] = L"abcdef";
    // Five bytes hold two whole characters of two bytes each, so "ab" is heard, although more text
    // follows in memory. Four bytes without a pointer count as an empty text.
    for (COPYDATASTRUCT data : {COPYDATASTRUCT{COPYDATA_KIND_EVENT, 5, text}, {COPYDATA_KIND_EVENT, 4, nullptr}}) {
        SendMessageW(page.CallbackWindow(), WM_COPYDATA, reinterpret_cast<WPARAM>(page.GameWindow()),
                     reinterpret_cast<LPARAM>(&data));
    }
    EXPECT_THAT(page.events, ElementsAre("StateChanged 1", "StateChanged 2", "StateChanged 3", "GameEvent ready",
                                         "GameEvent ab", "GameEvent "));
}

TEST_F(Game, FollowsThePageIntoANewWindowWhetherOrNotTheOldOneStillExists) {
    Page page;
    ASSERT_TRUE(Start(page));
    // The assignment destroys the old window before the loader hears of the new one. Windows
    // destroys child windows along with their parent, so the loader must cope with having lost its
    // own.
    page.host = NewHostWindow();
    page.loader->SetHostWindow(page.host.get());
    ASSERT_TRUE(page.RunUntil("GameEvent ready"));

    // Here the old window lives on until the loader has moved. Its end afterwards must not take
    // the game along, which it would if a window had stayed behind in it.
    Window old = std::exchange(page.host, NewHostWindow());
    MoveWindow(page.host.get(), 0, 0, 300, 200, TRUE);
    page.loader->SetHostWindow(page.host.get());
    old.reset();
    page.Fire(L"still", L"there");
    EXPECT_EQ(page.events.back(), "GameEvent echo still there");
    // The new host is 300 wide, so the game was fitted to it without a call to OnHostResize.
    EXPECT_TRUE(page.RunUntil([&] { return Width(page.GameWindow()) == 300; }));
}

TEST_F(Game, LeavesNoWindowClassOrOpenFileAfterAnExitInMidDownload) {
    Page page;
    // The download can never finish, so the exit is certain to fall into the middle of it.
    StallLoader();
    ASSERT_TRUE(Start(page));
    ASSERT_TRUE(page.RunUntil("StateChanged 2"));
    wchar_t classes[2][64];
    // The names have to be read now, as the windows are gone after the exit.
    ASSERT_TRUE(GetClassNameW(page.CallbackWindow(), classes[0], 64) &&
                GetClassNameW(page.ParentWindow(), classes[1], 64));

    page.loader->Exit();
    // The exit itself is not told to the page; the last state stays the last event.
    EXPECT_EQ(page.events.back(), "StateChanged 2");
    EXPECT_EQ(GetWindow(page.host.get(), GW_CHILD), nullptr);
    WNDCLASSW unused;
    // A class that stayed registered would outlive its windows and, once the DLL is unloaded,
    // point to code that is no longer there.
    for (const wchar_t* name : classes) EXPECT_FALSE(GetClassInfoW(GetModuleHandleW(nullptr), name, &unused));
    // The package that was being filled can be deleted, so no handle to it is left open.
    EXPECT_TRUE(DeleteFileA((LocalProductFolder(product.Name()) + "data_1.pak").c_str()));
}

}  // namespace
}  // namespace Testing
