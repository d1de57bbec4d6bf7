#include "runner/Export.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/Files.h"
#include "tests/support/game/SampleProduct.h"

namespace Testing {
namespace {

class Npapi : public PluginFixture {
protected:
    Npapi() : PluginFixture(FrontEnd::kNpapi) {}
    // Once the page has let go of the folder of the games that CauseEvent starts.
    ~Npapi() override {
        ClosePage();
        RemoveFolder(LocalProductFolder("listeners"));
    }

    NpapiBrowser& TheBrowser() { return static_cast<NpapiBrowser&>(*m_browser); }
    NpapiEmbedding& Player() { return static_cast<NpapiEmbedding&>(*m_player); }
    const NPPluginFuncs& Plugin() { return TheBrowser().Plugin(); }

    static NPError Initialize(const void* table) {
        decltype(NP_Initialize)* initialize = nullptr;
        FindExport(LoadedPlugin(), "NP_Initialize", initialize);
        return initialize(static_cast<const NPBrowserFuncs*>(table));
    }

    bool Attach(const char* event, PageFunction& function, const char* method = "attachEvent") {
        return Player().CallWithVariants(method, {StringArgument(event), function.AsArgument()}).has_value();
    }
    bool Detach(const char* event, PageFunction& function) { return Attach(event, function, "detachEvent"); }

    // A game reports its first state before it has asked any server.
    void CauseEvent() { Player().Call("GameStart", {L"listeners", L"", L"loader", L""}); }

    // A listener that notes its name, and then does what `also` says.
    std::function<bool(const PageEvent&)> Noting(
        char name, std::function<bool()> also = [] { return true; }) {
        return [=, this](const PageEvent&) {
            m_calls += name;
            return also();
        };
    }

    std::string m_calls;
};

TEST_F(Npapi, EntryPointsRefuseWhatIsMissingAndDiscardStreams) {
    decltype(NP_GetEntryPoints)* getEntryPoints = nullptr;
    ASSERT_TRUE(FindExport(LoadedPlugin(), "NP_GetEntryPoints", getEntryPoints));
    EXPECT_EQ(getEntryPoints(nullptr), 3);
    EXPECT_EQ(Initialize(nullptr), 3);
    NPPluginFuncs table{};
    table.size = 1234;
    table.browserData = this;
    EXPECT_EQ(getEntryPoints(&table), 0);
    EXPECT_EQ(std::tuple(table.size, table.version, table.browserData), std::tuple(1234, 27, this));

    NPInstance empty{};
    NPWindow noWindow{};
    for (const auto& [npp, error] : {std::pair<NPP, int>{nullptr, 2}, {&empty, 1}, {Player().Instance(), 0}}) {
        EXPECT_EQ(table.setwindow(npp, &noWindow), error);
        EXPECT_EQ(table.newstream(npp, nullptr, nullptr, 0, nullptr), error);
        EXPECT_EQ(table.destroystream(npp, nullptr, 0), error);
        EXPECT_EQ(table.getvalue(npp, NPPVpluginNameString, nullptr), error);
        EXPECT_EQ(table.setvalue(npp, 0, nullptr), error);
        EXPECT_EQ(table.writeready(npp, nullptr), 0x0FFFFFFF);
        EXPECT_EQ(table.write(npp, nullptr, 0, 77, nullptr), 77);
        EXPECT_EQ(table.event(npp, nullptr), 0);
        table.asfile(npp, nullptr, nullptr);
        table.print(npp, nullptr);
        table.urlnotify(npp, nullptr, 0, nullptr);
    }
    EXPECT_EQ(table.newp(nullptr, nullptr, 1, 0, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(table.destroy(nullptr, nullptr), 2);
    EXPECT_EQ(table.destroy(&empty, nullptr), 0);
    EXPECT_EQ(table.setwindow(Player().Instance(), nullptr), 1);

    for (const auto& [variable, expected] :
         {std::pair{1, "NPkovplayer3"}, {2, "Net Scape Tarn game player version 3"}, {14, "untouched"}}) {
        const char* text = "untouched";
        EXPECT_EQ(table.getvalue(Player().Instance(), NPPVariable{variable}, &text), 0);
        EXPECT_STREQ(text, expected);
    }
}

TEST_F(Npapi, AShortBrowserTableIsNotReadPastItsEnd) {
    NPBrowserFuncs functions = NpapiBrowser::Functions();
    for (const uint16_t size : {2, 4, 38, 160}) {
        functions.size = size;
        const GuardedBytes table({reinterpret_cast<char*>(&functions), size});
        EXPECT_EQ(Initialize(table.Data()), 0);
        // Half of NPN_MemAlloc's entry is no entry.
        EXPECT_EQ(Player().Call("GetVersion"), size > 38 ? ScriptAnswer(L"3.0") : kScriptError);
    }
}

TEST_F(Npapi, ArgumentsAreCheckedStrictlyAndSurplusOnesIgnored) {
    EXPECT_EQ(Player().Call("AddPassKey", {115.9, false, false, false, L"surplus"}), kTrue);
    EXPECT_EQ(Player().Call("IsPassKey", Key(115)), kTrue);
    EXPECT_EQ(Player().Call("SetPassAllKey", {1}), kScriptError);
    EXPECT_EQ(Player().Call("GameStop", {1}), kScriptError);
    EXPECT_EQ(Player().Call("getversion"), kScriptError);

    const NPVariant absent{.type = NPVariantType::String, .stringValue = {nullptr, 5}};
    EXPECT_EQ(Player().CallWithVariants("GameStart", {absent, absent, StringArgument(".."), absent}),
              ScriptAnswer(L""));
    EXPECT_EQ(Player().CallWithVariants("FireGameEvent", {absent, StringArgument("\xFF\xC3"), absent}), kTrue);
}

TEST_F(Npapi, TheBrowsersLackOfMemoryIsSurvived) {
    NPInstance instance{};
    ASSERT_EQ(Plugin().newp(nullptr, &instance, 1, 0, nullptr, nullptr, nullptr), 0);
    NPObject* object = Player().ScriptObject();
    TheBrowser().outOfMemory = true;
    EXPECT_EQ(Player().Call("GetVersion"), kScriptError);
    Plugin().getvalue(&instance, NPPVpluginScriptableNPObject, &object);
    EXPECT_EQ(object, nullptr);

    TheBrowser().outOfMemory = false;
    Plugin().getvalue(&instance, NPPVpluginScriptableNPObject, &object);
    ASSERT_NE(object, nullptr);
    NpapiBrowser::Functions().ReleaseObject(object);
    Plugin().destroy(&instance, nullptr);
    EXPECT_EQ(instance.pdata, nullptr);
}

TEST_F(Npapi, TheScriptObjectHasMethodsOnlyFromTheFirstWindowToTheDestruction) {
    const NPBrowserFuncs browser = NpapiBrowser::Functions();
    NpapiEmbedding early(TheBrowser(), nullptr);
    EXPECT_EQ(early.SetWindow(nullptr), 0);
    EXPECT_EQ(early.Call("GetVersion"), kScriptError);
    EXPECT_EQ(early.SetWindow(m_page), 0);
    EXPECT_EQ(early.Call("GetVersion"), ScriptAnswer(L"3.0"));

    NPObject* object = nullptr;
    Plugin().getvalue(early.Instance(), NPPVpluginScriptableNPObject, &object);
    ASSERT_EQ(object, early.ScriptObject());
    const NPClass& methods = *object->objectClass;
    const NPIdentifier name = browser.GetStringIdentifier("GetVersion");
    NPVariant result{};
    EXPECT_FALSE(methods.hasProperty(object, name) || methods.getProperty(object, name, &result) ||
                 methods.setProperty(object, name, &result) || methods.removeProperty(object, name) ||
                 methods.enumerate(object, nullptr, nullptr) || methods.invokeDefault(object, nullptr, 0, &result) ||
                 methods.construct(object, nullptr, 0, &result));

    early.Destroy();
    EXPECT_FALSE(methods.hasMethod(object, name));
    EXPECT_FALSE(methods.invoke(object, name, nullptr, 0, &result));
    browser.ReleaseObject(object);
}

TEST_F(Npapi, AWindowThatIsLetGoIsTheBrowsersAgainAndHasNoTimer) {
    const HWND wide = CreatePageWindow(m_page);
    const HWND narrow = CreatePageWindow(m_page);
    SetWindowLongPtrA(narrow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
    SetWindowLongPtrA(narrow, GWLP_USERDATA, 42);
    const auto describe = [](HWND window) {
        return std::tuple(IsWindowUnicode(window), GetWindowLongPtrA(window, GWLP_WNDPROC),
                          GetWindowLongPtrA(window, GWLP_USERDATA));
    };
    const auto wideBefore = describe(wide);
    const auto narrowBefore = describe(narrow);

    Player().SetWindow(wide);
    Player().SetWindow(wide);
    Player().SetWindow(narrow);
    EXPECT_EQ(describe(wide), wideBefore);
    EXPECT_FALSE(IsWindowUnicode(narrow));
    EXPECT_NE(describe(narrow), narrowBefore);

    // Someone else's procedure, of the other character set, makes the plug-in install its own once more.
    static WNDPROC pluginProcedure;
    const WNDPROC forward = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam)
                                CALLBACK { return CallWindowProcW(pluginProcedure, window, message, wParam, lParam); };
    pluginProcedure =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(narrow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(forward)));
    SendMessageW(narrow, WM_NULL, 0, 0);
    EXPECT_NE(GetWindowLongPtrW(narrow, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(forward));

    Player().Destroy();
    EXPECT_EQ(describe(narrow), narrowBefore);
    EXPECT_FALSE(KillTimer(wide, 1));
    EXPECT_FALSE(KillTimer(narrow, 1));
}

TEST_F(Npapi, ListenersAreCalledInOrderOncePerAttachmentEvenAfterOneThrows) {
    PageFunction a(Noting('a')), throwing(Noting('t', [] { return false; })), other(Noting('o'));
    EXPECT_TRUE(Attach("OnGameEvent", a) && Attach("OnGameEvent", throwing) && Attach("OnGameEvent", a));
    EXPECT_TRUE(Attach("onGameEvent", other));
    EXPECT_FALSE(Attach("", other));
    EXPECT_EQ(Player().Call("attachEvent", {L"OnGameEvent", ScriptValue()}), kScriptError);
    EXPECT_EQ(Player().Call("attachEvent", {L"OnGameEvent"}), kScriptError);
    CauseEvent();
    EXPECT_EQ(std::exchange(m_calls, {}), "ata");

    EXPECT_TRUE(Detach("OnGameEvent", a) && Detach("OnGameEvent", other) && Detach("unknown", a));
    CauseEvent();
    EXPECT_EQ(m_calls, "ta");
    Player().Destroy();
}

TEST_F(Npapi, ChangesDuringADeliveryCountFromTheNextOne) {
    PageFunction last(Noting('l')), added(Noting('a'));
    PageFunction first(Noting('f', [&] {
        return Detach("OnGameEvent", first) && Detach("OnGameEvent", last) && Attach("OnGameEvent", added);
    }));
    Attach("OnGameEvent", first);
    Attach("OnGameEvent", last);
    CauseEvent();
    CauseEvent();
    EXPECT_EQ(m_calls, "fla");
    Player().Destroy();
}

TEST_F(Npapi, DestructionDuringADeliveryEndsItAndReleasesThoseWhoWait) {
    PageFunction waiting(Noting('w'));
    PageFunction destroying(Noting('d', [&] {
        Player().Destroy();
        EXPECT_EQ(waiting.referenceCount, 1u);
        m_browser->Unload();
        return true;
    }));
    Attach("OnGameEvent", destroying);
    Attach("OnGameEvent", waiting);
    CauseEvent();
    EXPECT_EQ(m_calls, "d");
    EXPECT_TRUE(PumpUntil([] { return !LoadedPlugin(); }));
}

}  // namespace
}  // namespace Testing
