// Real messages go through the thread's queue, and so through the real hook.
#include <atomic>
#include <thread>

#include "tests/plugin/PluginFixture.h"

namespace Testing {
namespace {

class InputFilter : public BothFrontEnds {
protected:
    InputFilter() { Activate(*m_player); }
    ~InputFilter() override { Hold(0); }

    static void Activate(Embedding& player) {
        if (const auto* const control = dynamic_cast<ActiveXEmbedding*>(&player)) {
            As<IOleObject>(control->Control())->DoVerb(OLEIVERB_UIACTIVATE, nullptr, nullptr, 0, nullptr, nullptr);
        } else {
            SendMessageW(player.PluginWindow(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
        }
        PumpMessages();
    }

    // As when its tab comes to the front again: the focus returns, and nothing is activated anew.
    static void Focus(const Embedding& player) {
        SetForegroundWindow(GetAncestor(player.PluginWindow(), GA_ROOT));
        SetFocus(player.PluginWindow());
    }

    static void Hold(int modifier) {
        BYTE state[256] = {};
        if (modifier) state[modifier] = 0x80;
        SetKeyboardState(state);
    }

    // Whether the browser's message loop gets the message as it was posted.
    static bool Passes(HWND window, UINT message, WPARAM wParam) {
        PostMessageW(window, message, wParam, 1);
        MSG seen{};
        EXPECT_TRUE(PeekMessageW(&seen, window, message, message, PM_NOREMOVE));
        EXPECT_EQ(seen.message, message) << "decided at a mere peek";
        EXPECT_TRUE(PeekMessageW(&seen, window, message, message, PM_REMOVE));
        if (seen.message == WM_NULL && seen.wParam == 0 && seen.lParam == 0) return false;
        EXPECT_EQ(std::tuple(seen.message, seen.wParam, seen.lParam), std::tuple(message, wParam, 1));
        return true;
    }

    static bool KeyPasses(HWND window, WPARAM key, int modifier = 0) {
        Hold(modifier);
        const bool passes = Passes(window, WM_KEYDOWN, key);
        for (const UINT message : {WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP})
            EXPECT_EQ(Passes(window, message, key), passes);
        return passes;
    }

    bool KeyPasses(WPARAM key, int modifier = 0) const { return KeyPasses(m_page, key, modifier); }
};
RUN_UNDER_BOTH_FRONT_ENDS(InputFilter);

TEST_P(InputFilter, KeepsShortcutsFromTheBrowserButNotPlainKeys) {
    const std::tuple<WPARAM, int, bool> cases[] = {
        {VK_F4, VK_MENU, true}, {VK_F11, 0, true},         {'A', 0, true},           {VK_RETURN, 0, true},
        {VK_F1 - 1, 0, true},   {VK_F24 + 1, 0, true},     {VK_F1, 0, false},        {VK_F24, 0, false},
        {VK_F4, 0, false},      {VK_F11, VK_SHIFT, false}, {'C', VK_CONTROL, false}, {'A', VK_SHIFT, false},
        {'D', VK_MENU, false},  {VK_MENU, 0, false},       {VK_SHIFT, 0, false},     {VK_CONTROL, 0, false},
    };
    for (const auto& [key, modifier, passes] : cases)
        EXPECT_EQ(KeyPasses(key, modifier), passes) << key << '+' << modifier;
}

TEST_P(InputFilter, PassingOutranksIntercepting) {
    m_player->Call("AddInterceptKey", Key('A'));
    EXPECT_FALSE(KeyPasses('A'));
    EXPECT_TRUE(KeyPasses('B'));

    m_player->Call("SetInterceptAllKey", {true});
    m_player->Call("AddPassKey", Key('A'));
    m_player->Call("AddPassKey", Key('C', true));
    EXPECT_TRUE(KeyPasses('A'));
    EXPECT_TRUE(KeyPasses('C', VK_CONTROL));
    EXPECT_FALSE(KeyPasses('B'));

    m_player->Call("SetPassAllKey", {true});
    EXPECT_TRUE(KeyPasses('B'));
    EXPECT_TRUE(KeyPasses(VK_F5));
}

TEST_P(InputFilter, AnInterceptedKeyStillMakesItsCharacter) {
    Hold(VK_SHIFT);
    ASSERT_FALSE(Passes(m_page, WM_KEYDOWN, 'A'));
    MSG character{};
    ASSERT_TRUE(PeekMessageW(&character, m_page, WM_CHAR, WM_CHAR, PM_REMOVE));
    EXPECT_EQ(character.message, WM_CHAR);
    EXPECT_EQ(character.wParam, L'A');
}

TEST_P(InputFilter, TakesOnlyTheMouseMessagesOfItsOwnWindow) {
    const HWND window = m_player->PluginWindow();
    EXPECT_FALSE(Passes(window, WM_MOUSEMOVE, 0));
    EXPECT_FALSE(Passes(window, WM_MOUSEWHEEL, 0));
    EXPECT_TRUE(Passes(window, WM_XBUTTONDOWN, 0));
    EXPECT_TRUE(Passes(m_page, WM_LBUTTONUP, 0));
    m_player->Call("SetInterceptMouseMessage", {false});
    EXPECT_TRUE(Passes(window, WM_LBUTTONUP, 0));
}

TEST_P(InputFilter, OfTwoInstancesTheActiveOneDecidesAndTheHookOutlivesEither) {
    const auto second = m_browser->Embed(m_page);
    second->Call("AddPassKey", Key(VK_F5));
    Activate(*second);
    EXPECT_TRUE(KeyPasses(VK_F5));
    Activate(*m_player);
    EXPECT_FALSE(KeyPasses(VK_F5));

    m_player->Destroy();
    EXPECT_TRUE(KeyPasses(VK_F6));
    Activate(*second);
    EXPECT_FALSE(KeyPasses(VK_F6));
}

// As Internet Explorer runs its tabs: each on a thread of its own, in a window of the frame's. The threads take
// turns, and each waits for the other with its messages flowing.
TEST_P(InputFilter, TabsOnTwoThreadsEachFilterTheirOwnInput) {
    std::atomic<int> step = 0;
    const auto reach = [&](int next) { return PumpUntil([&] { return step >= next; }); };
    std::thread secondTab([&] {
        OleInitialize(nullptr);
        const HWND page = CreatePageWindow(BrowserWindow());
        auto second = m_browser->Embed(page);
        second->Call("AddPassKey", Key(VK_F5));
        Activate(*second);
        EXPECT_TRUE(KeyPasses(page, VK_F5));
        EXPECT_FALSE(KeyPasses(page, VK_F6));
        step = 1;
        EXPECT_TRUE(reach(2));
        second.reset();
        DestroyWindow(page);
        OleUninitialize();
        step = 3;
    });
    EXPECT_TRUE(reach(1));
    Focus(*m_player);
    EXPECT_FALSE(KeyPasses(VK_F5));
    step = 2;
    EXPECT_TRUE(reach(3));
    secondTab.join();
    EXPECT_FALSE(KeyPasses(VK_F5));
}

TEST_P(InputFilter, TheBrowserGetsItsKeysBackWhenTheInstanceIsLeft) {
    if (IsActiveX()) {
        As<IOleInPlaceObject>(static_cast<ActiveXEmbedding&>(*m_player).Control())->InPlaceDeactivate();
    } else {
        SetFocus(m_page);
    }
    EXPECT_TRUE(KeyPasses(VK_F5));
}

TEST_P(InputFilter, TheWindowSwallowsSystemCommands) {
    const HWND window = m_player->PluginWindow();
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(window));
}

}  // namespace
}  // namespace Testing
