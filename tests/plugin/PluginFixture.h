#pragma once

#include <gmock/gmock.h>

#include "tests/support/browser/ActiveXBrowser.h"
#include "tests/support/browser/NpapiBrowser.h"
#include "tests/support/game/Desktop.h"

namespace Testing {

using ScriptArguments = std::vector<ScriptValue>;
using ScriptAnswer = std::optional<ScriptValue>;

inline const ScriptAnswer kTrue = true;
inline const ScriptAnswer kFalse = false;
inline const ScriptAnswer kScriptError = std::nullopt;

// A key as the script methods take it.
inline ScriptArguments Key(int32_t key, bool ctrl = false, bool alt = false, bool shift = false) {
    return {key, ctrl, alt, shift};
}

// Dispatches what is in the queue now.
inline void PumpMessages() {
    constexpr int kEnough = 100;  // A fast timer may never let the queue run dry.
    MSG message;
    for (int i = 0; i < kEnough && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&message);
}

// One for all tests: without a window manager, Wine takes seconds to close a top-level window.
inline HWND BrowserWindow() {
    static const HWND window = CreatePageWindow();
    return window;
}

// A page with one instance. Every test ends by showing that nothing is left: no reference, string or loaded DLL.
class PluginFixture : public testing::Test {
protected:
    explicit PluginFixture(FrontEnd frontEnd) { OpenPage(frontEnd); }

    ~PluginFixture() override {
        ClosePage();
        DestroyWindow(m_page);
    }

    void OpenPage(FrontEnd frontEnd) {
        if (frontEnd == FrontEnd::kActiveX) {
            EXPECT_EQ(CallRegistrationExport("DllRegisterServer"), S_OK);
        }
        m_browser = OpenBrowser(frontEnd);
        m_player = m_browser->Embed(m_page);
    }

    void ClosePage() {
        m_player.reset();
        if (m_browser) m_browser->Unload();
        EXPECT_EQ(LoadedPlugin(), nullptr);
        if (const auto* const npapi = dynamic_cast<NpapiBrowser*>(m_browser.get())) {
            EXPECT_THAT(npapi->Faults(), testing::IsEmpty());
        }
        // A timer or a hook that was left behind crashes here.
        PostMessageW(m_page, WM_KEYUP, VK_F5, 0);
        PumpMessages();
        m_browser.reset();
    }

    const HWND m_page = CreatePageWindow(BrowserWindow());
    std::unique_ptr<Browser> m_browser;
    std::unique_ptr<Embedding> m_player;
};

class BothFrontEnds : public testing::WithParamInterface<FrontEnd>, public PluginFixture {
protected:
    BothFrontEnds() : PluginFixture(GetParam()) {}

    static bool IsActiveX() { return GetParam() == FrontEnd::kActiveX; }
};

inline void PrintTo(FrontEnd frontEnd, std::ostream* out) {
    *out << (frontEnd == FrontEnd::kActiveX ? "ActiveX" : "Npapi");
}

#define RUN_UNDER_BOTH_FRONT_ENDS(Suite)                                                     \
    INSTANTIATE_TEST_SUITE_P(, Suite, testing::Values(FrontEnd::kActiveX, FrontEnd::kNpapi), \
                             testing::PrintToStringParamName())

}  // namespace Testing
