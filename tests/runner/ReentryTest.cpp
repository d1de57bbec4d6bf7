// Whatever foreign code does to the runner from inside each call out of it.
#include <windows.h>

#include <wintrust.h>

#include "runner/Export.h"
#include "runner/GameProtocol.h"
#include "runner/Text.h"
#include "tests/runner/Page.h"

// Windows has no AddressSanitizer here. With freed memory overwritten, its use is at least likely to crash.
[[gnu::noinline]] void operator delete(void* block) noexcept {
    if (block) SecureZeroMemory(block, _msize(block));
    std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, size_t) noexcept {
    operator delete(block);
}

[[gnu::noinline]] void* operator new(size_t size) {
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

namespace Testing {
namespace {

enum class Deed { kStop, kStopAndTick, kTick, kStartAnother, kInit, kDestroy };
constexpr Deed kDeeds[] = {Deed::kStop,         Deed::kStopAndTick, Deed::kTick,
                           Deed::kStartAnother, Deed::kInit,        Deed::kDestroy};

// One game that runs until its page has done one deed at one place: an event, or another call out of the runner.
class Trial {
public:
    Trial(ServedProduct& product, std::string place, Deed deed)
        : m_product(product), m_place(std::move(place)), m_deed(deed) {
        s_current = this;
        m_page.script = [this](const std::string& event) { Reach(event); };
    }

    void Run() {
        m_page.Start(m_product, m_product.server.Port());
        const std::string game = m_page.game;
        ASSERT_TRUE(m_page.RunUntil(
            [&] { return m_done || m_page.HasHeard("GameEvent ready") || m_page.HasHeard("StateChanged 6"); }));
        if (!m_done) m_page.loader->Tick(1);
        if (!m_done) m_page.Fire(L"call");
        if (!m_done) m_page.loader->StopGame(game.c_str());
        ASSERT_TRUE(m_done) << testing::PrintToString(m_page.events);

        if (m_deed != Deed::kTick && m_deed != Deed::kStartAnother) {
            if (m_page.loader) m_page.loader->Tick(0);
            EXPECT_EQ(m_page.ParentWindow(), nullptr);
            EXPECT_EQ(m_reached.size(), m_reachedByDeed) << testing::PrintToString(m_reached);
        } else if (m_place != "StopGame ") {
            EXPECT_TRUE(m_page.RunUntil("StateChanged 3"));
            if (m_deed == Deed::kTick) {
                EXPECT_EQ(std::ranges::count(m_reached, "init"), 1);
            }
        }
    }

    static inline GameLoaderInit* s_sampleInit = nullptr;

    // These two stand in for the loader library's exports.
    static int Init(const wchar_t* folder, const wchar_t* product, HINSTANCE plugin, wchar_t* parameters, int show) {
        EXPECT_EQ(std::tuple(AnsiToWide(s_current->m_product.Name()), GetModuleHandleW(nullptr), 5),
                  std::tuple(product, plugin, show));
        const std::wstring before = parameters;
        const int result = s_sampleInit(folder, product, plugin, parameters, show);
        s_current->Reach("init");
        EXPECT_EQ(parameters, before);
        return result;
    }

    static void Activate(uint32_t flag) {
        if (flag == 1) s_current->Reach("activate");
    }

private:
    void Reach(const std::string& place) {
        m_reached.push_back(place);
        if (place != m_place || std::exchange(m_done, true)) return;
        Do();
        m_reachedByDeed = m_reached.size();
    }

    void Do() {
        if (m_deed == Deed::kStop || m_deed == Deed::kStopAndTick) m_page.loader->StopGame(m_page.game.c_str());
        if (m_deed == Deed::kTick || m_deed == Deed::kStopAndTick) {
            for (int tick = 0; tick < 3; ++tick) m_page.loader->Tick(0);
        }
        if (m_deed == Deed::kStartAnother) m_page.Start(m_product, m_product.server.Port());
        if (m_deed == Deed::kInit) m_page.Init();
        if (m_deed == Deed::kDestroy) m_page.loader.reset();
    }

    static inline Trial* s_current = nullptr;

    ServedProduct& m_product;
    const std::string m_place;
    const Deed m_deed;
    bool m_done = false;
    std::vector<std::string> m_reached;
    size_t m_reachedByDeed = 0;
    Page m_page{true};
    Replaced<decltype(WinVerifyTrust)> m_verify{
        "WinVerifyTrust", [this](HWND window, GUID* action, void* data) -> LONG {
            if (static_cast<WINTRUST_DATA*>(data)->dwStateAction == WTD_STATEACTION_VERIFY) Reach("verify");
            return m_verify.Original(window, action, data);
        }};
};

TEST(Reentry, TouchesNothingFreedAndLaunchesNoStoppedGame) {
    ServedProduct product;
    ProtectedMode mode;
    const TempFolder folder;
    SaveFile(folder / "sample.dll", SignedLoader("unsigned.dll"));
    ASSERT_TRUE(FindExport(LoadLibraryA((folder / "sample.dll").c_str()), "GameLoader_Init", Trial::s_sampleInit));
    mode.exports["GameLoader_Init"] = reinterpret_cast<void*>(Trial::Init);
    mode.exports["GameLoader_Activate"] = reinterpret_cast<void*>(Trial::Activate);

    for (const char* place :
         {"StateChanged 1", "verify", "init", "StateChanged 3", "activate", "GameEvent echo call ", "StopGame "}) {
        for (const Deed deed : kDeeds) {
            SCOPED_TRACE(testing::Message() << place << ", deed " << static_cast<int>(deed));
            Trial(product, place, deed).Run();
        }
    }
}

TEST(Reentry, AStandAloneLoaderIsNotStartedForAnInstanceThatEndedDuringItsCheck) {
    SampleProduct product;
    SaveFile(LocalProductFolder(product.Name()) + "loader.exe", SignedLoader("trusted.exe"));
    Page page;
    Replaced<decltype(WinVerifyTrust)> verify("WinVerifyTrust", [&](auto... arguments) -> LONG {
        page.loader.reset();
        return verify.Original(arguments...);
    });
    EXPECT_FALSE(page.loader->StartGameLoader(product.Name().c_str(), "", "loader", ""));
    EXPECT_THAT(ReadPluginLog(), testing::EndsWith("Exit game loader success.\r\n"));
}

}  // namespace
}  // namespace Testing
