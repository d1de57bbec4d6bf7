// The log, the loader that is started on its own, and the signature check.
#include <regex>
#include <thread>
#include <tuple>

#include "runner/Text.h"
#include "tests/runner/Page.h"

namespace Testing {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The log with each line's well-formed time taken out.
std::string LogWithoutTimes() {
    // The pattern takes in the '<' that opens the level and puts it back, so a time vanishes where
    // it stands right before a level. A time of any other form stays in the text and fails the
    // comparison.
    return std::regex_replace(ReadPluginLog(), std::regex(R"(\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d<)"), "<");
}

TEST(Log, StartsEmptyAndHoldsWholeLinesWithOneEndEach) {
    Page page;
    // The expected text begins with Init's own lines, so this earlier line must be gone from the
    // log by then.
    page.loader->Log(0, "forgotten");
    page.Init();
    // Whatever mix of CR and LF ends a text, the log shows one "\r\n"; an empty text still makes a
    // line of its own.
    for (const char* text : {"a", "b\n", "c\r", "d\n\r", "e\r\n", ""}) EXPECT_TRUE(page.loader->Log(1, "%s", text));
    // 4092 characters still go through whole. The "!" below makes them 4093, which is refused and
    // leaves nothing in the log, not even a shortened line.
    const std::string longest(4092, 'x');
    EXPECT_TRUE(page.loader->Log(2, "%s", longest.c_str()));
    EXPECT_FALSE(page.loader->Log(2, "%s!", longest.c_str()));
    // Levels 0, 1 and 2 appear as INF, WAR and ERR; 3 has no name and is refused.
    EXPECT_FALSE(page.loader->Log(3, "no level"));
    page.loader->Exit();
    // The loader is destroyed before the log is read, so the comparison would also show a line
    // written by its destructor.
    page.loader.reset();

    EXPECT_EQ(LogWithoutTimes(),
              "<INF>: Begin init game loader.\r\n<INF>: Init game loader success.\r\n"
              "<WAR>: a\r\n<WAR>: b\r\n<WAR>: c\r\n<WAR>: d\r\n<WAR>: e\r\n<WAR>: \r\n<ERR>: " +
                  longest + "\r\n<INF>: Exit game loader success.\r\n");
}

// Three rounds of 200 lines make 600: two at the same time through one loader, the third through
// another loader while the first still exists. A line that was overwritten or lost would take its
// '#' along and lower the count.
TEST(Log, LosesNoLineOfTwoThreadsOrTwoInstances) {
    Page first;
    Page second;
    const auto write = [](Page& page) {
        for (int line = 0; line < 200; ++line) page.loader->Log(0, "line #");
    };
    // std::thread copies its arguments, so the page has to go in as a reference for both threads
    // to share one loader.
    std::thread other(write, std::ref(first));
    write(first);
    other.join();
    write(second);
    EXPECT_EQ(std::ranges::count(ReadPluginLog(), '#'), 600);
}

// Each test finds a correctly signed loader in its product's folder and changes one thing about
// it. The product is declared first because the name and the path are made from it.
class StandAloneLoader : public testing::Test {
protected:
    StandAloneLoader() { SaveFile(path, SignedLoader("trusted.exe")); }

    // The default parameter doubles as a marker: tests look for "secret" in the log, where it must
    // not appear, and in the command line, where it must.
    bool Start(const char* loginParam = "secret") { return loader.StartGameLoader(name, "", "loader", loginParam); }

    SampleProduct product;
    const char* const name = product.Name().c_str();
    const std::string path = LocalProductFolder(name) + "loader.exe";
    GameLoader loader;
};

// Notes the command lines, and starts nothing.
struct NotedLaunches {
    // Declared before the replacement that writes to it, so it is still there for as long as a
    // launch can be noted.
    std::vector<std::string> commandLines;
    // TRUE makes the loader take the launch for a success although no process exists.
    Replaced<decltype(CreateProcessW)> create{"CreateProcessW", [this](auto, wchar_t* commandLine, auto...) {
                                                  commandLines.push_back(WideToMultiByte(commandLine, CP_ACP));
                                                  return TRUE;
                                              }};
};

TEST_F(StandAloneLoader, RunsWithoutInitAndInheritsNeitherTheLogNorItsOwnFile) {
    // Opens the log before the launch, so that there is a handle that the new process could
    // inherit.
    loader.Log(0, "open");
    EXPECT_TRUE(loader.CanStartGameLoader(name, "", "loader", ""));
    ASSERT_TRUE(Start()) << ReadPluginLog();
    HWND game = nullptr;
    // A visible window shows that the process is running, and so would by now hold whatever it had
    // inherited.
    ASSERT_TRUE(PumpUntil([&] { return (game = FindWindowW(L"SampleGame", nullptr)) && IsWindowVisible(game); }));
    EXPECT_THAT(ReadPluginLog(), HasSubstr("<INF>: run game loader " + path + " success."));

    // Ends this process's own use of the log; if the deletion below still failed, the game would
    // be the one holding it.
    loader.Exit();
    // An updater moves a running loader aside, which an inherited handle would forbid.
    EXPECT_TRUE(MoveFileA(path.c_str(), (path + ".old").c_str()));
    EXPECT_TRUE(DeleteFileA((LocalProductFolder("kovplayer") + "kovplayer3.log").c_str()));
    PostMessageW(game, WM_CLOSE, 0, 0);
    // Windows refuses to delete the file of a running program, so a deletion that succeeds also
    // tells that the game has ended.
    EXPECT_TRUE(PumpUntil([&] { return DeleteFileA((path + ".old").c_str()); }));
}

TEST_F(StandAloneLoader, IsNotStartedByNamesOrParametersThatLeadElsewhere) {
    NotedLaunches launches;
    // This leads back to the very loader that may be started, so it must be refused for its form
    // and not because a file is missing.
    const std::string detour = "..\\" + product.Name() + "\\loader";
    for (const char* other : {"missing", detour.c_str(), "./loader", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(loader.CanStartGameLoader(name, "", other, ""));
        EXPECT_FALSE(loader.StartGameLoader(name, "", other, ""));
    }
    EXPECT_FALSE(loader.StartGameLoader((product.Name() + "/").c_str(), "", "loader", ""));
    EXPECT_FALSE(Start(nullptr));
    // A semicolon ends a parameter on the command line, so the rest of this text would arrive
    // there as a parameter of its own.
    EXPECT_FALSE(Start("secret;/explorer=evil"));
    EXPECT_THAT(ReadPluginLog(), AllOf(HasSubstr("<ERR>"), Not(HasSubstr("secret"))));
    {
        // The same names that are good elsewhere are refused in this mode, which lasts until the
        // end of the block.
        ProtectedMode mode;
        EXPECT_FALSE(GameLoader().CanStartGameLoader(name, "", "loader", ""));
        EXPECT_FALSE(GameLoader().StartGameLoader(name, "", "loader", ""));
    }
    // The counter-check: the plain names still work, and the single noted command line shows that
    // none of the refused calls got as far as a launch.
    EXPECT_TRUE(Start());
    EXPECT_THAT(launches.commandLines, ElementsAre('"' + path + "\" /gamloginparam=secret;"));
}

// Windows drops a name's last dots and blanks, so the first three of these name the folder of every product, and the
// others this product's. A loader by a device's name would be the device, which may never answer a read, whatever
// follows the device's name.
TEST_F(StandAloneLoader, IsNotStartedByNamesThatWindowsReadsAsAnotherFolderOrADevice) {
    const std::string everyProduct = LocalProductFolder("") + "loader.exe";
    // With a good loader in the common folder, a name such as "." would find something to start if
    // it were let through.
    SaveFile(everyProduct, SignedLoader("trusted.exe"));
    NotedLaunches launches;
    const std::string names[] = {".", " ", ". .", product.Name() + ".", product.Name() + " ", product.Name() + ". "};
    for (const std::string& other : names) {
        EXPECT_FALSE(loader.CanStartGameLoader(other.c_str(), "", "loader", "")) << '"' << other << '"';
        EXPECT_FALSE(loader.StartGameLoader(other.c_str(), "", "loader", "")) << '"' << other << '"';
    }
    for (const char* device : {"CON", "nul", "COM1", "CON ", "nul."}) {
        EXPECT_FALSE(loader.CanStartGameLoader(name, "", device, "")) << '"' << device << '"';
        EXPECT_FALSE(loader.StartGameLoader(name, "", device, "")) << '"' << device << '"';
    }
    EXPECT_THAT(launches.commandLines, ElementsAre());
    // This copy lies outside the product's own folder, so the test removes it itself.
    EXPECT_TRUE(DeleteFileA(everyProduct.c_str()));
}

// An empty product names the folder that holds every product's. A loader's name becomes a file's once ".exe" follows
// it, and Windows keeps that as it is, whatever blank or dot comes before the extension.
TEST_F(StandAloneLoader, IsFoundInTheFolderOfAllProductsAndUnderANameThatEndsInABlankOrADot) {
    const std::string folder = LocalProductFolder(name);
    // Product, loader name, and the file that the two must lead to. The fixture's loader.exe lies
    // beside the last two, so if the blank or dot were dropped something would still start, and
    // just the command line would show it.
    const std::tuple<std::string, std::string, std::string> loaders[] = {
        {"", "loader", LocalProductFolder("") + "loader.exe"},
        {name, "loader ", folder + "loader .exe"},
        {name, "loader.", folder + "loader..exe"},
    };
    NotedLaunches launches;
    std::vector<std::string> expected;
    for (const auto& [where, what, file] : loaders) {
        SaveFile(file, SignedLoader("trusted.exe"));
        EXPECT_TRUE(loader.CanStartGameLoader(where.c_str(), "", what.c_str(), "")) << '"' << what << '"';
        EXPECT_TRUE(loader.StartGameLoader(where.c_str(), "", what.c_str(), "secret")) << '"' << what << '"';
        expected.push_back('"' + file + "\" /gamloginparam=secret;");
    }
    EXPECT_EQ(launches.commandLines, expected);
    EXPECT_TRUE(DeleteFileA(std::get<2>(loaders[0]).c_str()));
}

TEST_F(StandAloneLoader, IsNotStartedUnlessTheTrustedPublisherSignedIt) {
    std::map<std::string, std::string> loaders = {{"empty", ""}, {"tampered", SignedLoader("trusted.exe")}};
    // One bit flipped after signing: the signature is still there but no longer fits the content.
    loaders["tampered"][0x1000] ^= 1;
    for (const std::string signer :
         {"unsigned", "other-name", "expired", "web-server", "unknown-issuer", "forged-issuer", "own-root"}) {
        loaders[signer] = SignedLoader(signer + ".exe");
    }
    NotedLaunches launches;
    // All kinds are saved under the same path, so nothing but the content can be the reason for a
    // refusal.
    for (const auto& [kind, content] : loaders) {
        SaveFile(path, content);
        loader.Exit();
        EXPECT_FALSE(Start()) << kind;
        EXPECT_THAT(ReadPluginLog(), HasSubstr("<ERR>: verify game loader " + path)) << kind;
    }
    EXPECT_THAT(launches.commandLines, ElementsAre());
}

TEST_F(StandAloneLoader, CannotBeSwappedBetweenItsCheckAndItsLaunch) {
    const std::string evil = path + ".evil";
    SaveFile(evil, SignedLoader("unsigned.exe"));
    // The replacement runs at the moment of the launch, when the check is over, and tries to write
    // to, replace, rename and delete the file. Each must fail because the loader still holds it
    // open.
    Replaced<decltype(CreateProcessW)> create("CreateProcessW", [&](auto...) {
        // Offers all kinds of sharing, so a refusal comes from the handle that is already open and
        // not from this request.
        EXPECT_FALSE(OpenFileHandle(AnsiToWide(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING));
        EXPECT_FALSE(MoveFileExA(evil.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_FALSE(MoveFileA(path.c_str(), (path + ".old").c_str()));
        EXPECT_FALSE(DeleteFileA(path.c_str()));
        return TRUE;
    });
    EXPECT_TRUE(Start());
    // The hold must end with the launch; no process was started that could keep the file in use.
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

}  // namespace
}  // namespace Testing
