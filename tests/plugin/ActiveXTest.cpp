/*
 * Drives the plug-in's ActiveX control through its COM interfaces, as a script, a browser page and
 * a container do, and checks each answer. Tests of an embedded control reach the fixture's player
 * through Control. Tests of unusual states make a bare control with Create and play the container
 * themselves, with PageSite as its client site and PropertyBag as the page's parameters. These two
 * live on the stack and are not freed by Release, so a site must outlive the control that holds
 * it.
 */
#include <windows.h>

#include <objsafe.h>
#include <olectl.h>

#include <filesystem>

#include "runner/Export.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/plugin/Programs.h"
#include "tests/support/Files.h"
#include "tests/support/game/SampleProduct.h"

namespace Testing {
namespace {

class ActiveX : public PluginFixture {
protected:
    ActiveX() : PluginFixture(FrontEnd::kActiveX) {}
    // The games that the tests start under these names are gone with their controls.
    ~ActiveX() override {
        // Both names are passed to GameStart below. A test that starts a game under another name
        // must add it here, or its folder stays on the disk.
        for (const char* product : {"hidden", "product"}) RemoveFolder(LocalProductFolder(product));
    }

    template <typename Interface>
    ComPtr<Interface> Control() {
        // The cast is unchecked. It relies on the constructor having asked the fixture for the
        // ActiveX front end.
        return As<Interface>(static_cast<ActiveXEmbedding&>(*m_player).Control());
    }

    // A control that no container has seen.
    static ComPtr<IUnknown> Create() {
        CLSID classId;
        CLSIDFromProgID(kControlProgId, &classId);
        return Create(classId);
    }

    static ComPtr<IUnknown> Create(REFCLSID classId) {
        ComPtr<IUnknown> object;
        // An ASSERT cannot stand in a function that returns a value, so a failure is recorded here
        // and the caller gets a null pointer.
        EXPECT_EQ(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)), S_OK);
        return object;
    }
};

// "Name(parameter:type,...):type" for each method, by dispatch id.
std::map<DISPID, std::wstring> DescribeMethods(ITypeInfo& type) {
    // Keyed by dispatch id, so two functions with the same id would count as one.
    std::map<DISPID, std::wstring> methods;
    FUNCDESC* function = nullptr;
    // The type library gives no count here: the loop ends when the index passes the last function.
    for (UINT index = 0; SUCCEEDED(type.GetFuncDesc(index, &function)); ++index) {
        // Room for the method's name and four parameters. The names of a fifth and later parameter
        // would be missing from the text.
        BSTR names[5];
        UINT count = 0;
        type.GetNames(function->memid, names, std::size(names), &count);
        std::wstring& text = methods[function->memid] = names[0] + std::wstring(L"(");
        for (UINT i = 1; i < count; ++i) {
            // Names start with the method's own, parameter descriptions do not, hence i - 1. The
            // comma follows the last parameter too, so that the number of commas is the number of
            // parameters.
            text += names[i] + (L':' + std::to_wstring(function->lprgelemdescParam[i - 1].tdesc.vt)) + L',';
        }
        text += L"):" + std::to_wstring(function->elemdescFunc.tdesc.vt);
        // GetNames hands over the strings, and GetFuncDesc lends a description that must go back
        // to the same type info.
        std::for_each_n(names, count, SysFreeString);
        type.ReleaseFuncDesc(function);
    }
    return methods;
}

TEST_F(ActiveX, TheTypeLibraryAgreesWithTheDispatchInterface) {
    const auto dispatch = Control<IDispatch>();
    ComPtr<ITypeInfo> type;
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0, &type), S_OK);
    auto methods = DescribeMethods(*type.Get());
    EXPECT_EQ(methods.size(), 20u);
    // The numbers are variant types: 19 is VT_UI4, 11 is VT_BOOL and 8 is VT_BSTR.
    EXPECT_EQ(methods[2], L"AddPassKey(uKey:19,bCtrl:11,bAlt:11,bShift:11,):11");
    EXPECT_EQ(methods[15], L"GameStart(pbstrProduct:8,pbstrIcon:8,pbstrGameLoader:8,pbstrParam:8,):8");

    for (const auto& [id, text] : methods) {
        std::wstring name = text.substr(0, text.find(L'('));
        // Changes the name in place and returns a pointer to it. Looking it up in upper case shows
        // that names are found whatever their case.
        wchar_t* upperCase = CharUpperW(name.data());
        DISPID found = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &upperCase, 1, 0, &found), S_OK);
        EXPECT_EQ(found, id);

        // An empty variant passes for any type.
        std::vector<VARIANT> arguments(std::ranges::count(text, L','));
        // AddPassKey's text has four commas, so it is called with four arguments. The vector
        // zeroes them, and a type of zero is VT_EMPTY.
        DISPPARAMS parameters{arguments.data(), nullptr, arguments.size(), 0};
        VARIANT result;
        ASSERT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &parameters, &result, nullptr, nullptr), S_OK);
        // The value that comes back must have the type that the library declares: a text ending in
        // "):11" needs a VT_BOOL.
        EXPECT_TRUE(text.ends_with(L"):" + std::to_wstring(result.vt))) << id;
        VariantClear(&result);
    }

    // How a browser finds the event for a page's handler.
    ComPtr<ITypeInfo> coclass, events;
    HREFTYPE reference = 0;
    INT flags = 0;
    ASSERT_EQ(Control<IProvideClassInfo>()->GetClassInfo(&coclass), S_OK);
    // Index 1 is the coclass's second interface. The two flags mark it as the default one among
    // those that the control calls rather than implements.
    coclass->GetImplTypeFlags(1, &flags);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    coclass->GetRefTypeOfImplType(1, &reference);
    ASSERT_EQ(coclass->GetRefTypeInfo(reference, &events), S_OK);
    EXPECT_EQ(DescribeMethods(*events.Get())[1], L"OnGameEvent(pbstrGame:8,pbstrEvent:8,pbstrParam:8,):24");
}

TEST_F(ActiveX, BadCallsGiveAutomationsErrors) {
    const auto dispatch = Control<IDispatch>();
    ScriptValue result;
    EXPECT_EQ(CallDispatch(*dispatch.Get(), "Unknown", {}, result), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(CallDispatch(*dispatch.Get(), "GetVersion", {1}, result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(CallDispatch(*dispatch.Get(), "SetPassAllKey", {L"perhaps"}, result), DISP_E_TYPEMISMATCH);
    DISPPARAMS none{};
    // None of these ids has a method. The most negative one catches a lookup that checks only the
    // upper end of its table.
    for (const DISPID id : {DISPID_VALUE, 21, INT_MIN}) {
        EXPECT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
                  DISP_E_MEMBERNOTFOUND);
    }
}

TEST_F(ActiveX, JScriptCallsItWithoutAContainer) {
    const TempFolder folder;
    // Each failed step quits with its own number, so the exit code names it. Success is 42, which
    // only the catch gives: GameStop lacks its argument and must throw, while a script that ran to
    // its end would return 0. Step 2 passes 0 and 1 where booleans are declared, and step 3 finds
    // the key under the converted values.
    SaveFile(folder / "page.js", R"js(
        var player = new ActiveXObject("KOVPLAYER3.kovplayer3Ctrl.1");
        function check(step, holds) { if (!holds) WScript.Quit(step); }
        check(1, player.GetVersion() === "3.0");
        check(2, player.AddPassKey(116, true, 0, 1) === true);
        check(3, player.IsPassKey(116, true, false, true) === true && !player.IsPassKey(116, true, false, false));
        check(4, player.GameStart("product", "icon", "loader", "") === "");
        check(5, player.CanStartGameLoader("absent", "", "loader", "") === false);
        try { player.GameStop(); } catch (error) { WScript.Quit(42); }
    )js");
    // The script host is a process of its own, so it finds the control by its registered name and
    // not through the DLL that this test has loaded.
    EXPECT_EQ(RunProgram(L"cscript //nologo \"" + std::filesystem::path(folder / "page.js").make_preferred().wstring() +
                         L'"'),
              42u);
}

TEST_F(ActiveX, PromisesSafetyForScriptAndDataOnly) {
    ComPtr<IObjectSafety> safety;
    ASSERT_EQ(Control<IUnknown>().CopyTo(IID_IObjectSafety, reinterpret_cast<void**>(safety.GetAddressOf())), S_OK);
    // The number is the one option that each interface grants: 1 is
    // INTERFACESAFE_FOR_UNTRUSTED_CALLER, 2 is INTERFACESAFE_FOR_UNTRUSTED_DATA, and 0 stands for
    // an interface that is refused.
    for (const auto& [iid, option] : {std::pair<IID, DWORD>{IID_IDispatch, 1},
                                      {IID_IPersistPropertyBag, 2},
                                      {IID_IPersistStreamInit, 2},
                                      {IID_IPersistStorage, 2},
                                      {IID_IPersistMemory, 2},
                                      {IID_IOleObject, 0},
                                      {IID_IStream, 0}}) {
        // The nines show that both values are written even when the call fails: IStream gives
        // E_NOINTERFACE, yet 3 and 0.
        DWORD supported = 9, enabled = 9;
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(iid, &supported, &enabled), option ? S_OK : E_NOINTERFACE);
        EXPECT_EQ(std::pair(supported, enabled), std::pair(3ul, option));
        for (DWORD mask = 0; mask < 4; ++mask) {
            // A mask of zero asks for nothing and succeeds. Otherwise the mask must be exactly the
            // option: IDispatch accepts 0 and 1, and fails for 2 and 3.
            EXPECT_EQ(safety->SetInterfaceSafetyOptions(iid, mask, mask), mask == 0 || mask == option ? S_OK : E_FAIL);
        }
        // The mask selects a bit and the zero would clear it, which no interface in the list
        // allows.
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(iid, 1, 0), E_FAIL);
    }
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, nullptr), E_POINTER);
    // COM's identity rule: asking for IUnknown gives the same pointer from every interface of one
    // object, so the promises come from the control itself.
    EXPECT_EQ(As<IUnknown>(safety).Get(), Control<IUnknown>().Get());
}

TEST_F(ActiveX, FollowsItsContainerAndIsClippedByIt) {
    const HWND window = m_player->PluginWindow();
    EXPECT_EQ(GetParent(window), m_player->Element());
    EXPECT_TRUE(IsWindowVisible(window));

    // The position is 100 by 200. The clip cuts it at x = 60, which leaves 60 - 10 = 50 columns,
    // and reaches below its bottom, so all 200 rows stay. The client area keeps the full size;
    // only the window's region shrinks.
    const RECT position{10, 20, 110, 220}, clip{0, 0, 60, 500};
    Control<IOleInPlaceObject>()->SetObjectRects(&position, &clip);
    RECT area;
    GetClientRect(window, &area);
    EXPECT_EQ(std::pair(area.right, area.bottom), std::pair(100l, 200l));
    GetWindowRgnBox(window, &area);
    EXPECT_EQ(std::pair(area.right, area.bottom), std::pair(50l, 200l));

    // The request to hide is made without looking at its result; what counts is that the window
    // stays visible.
    Control<IOleObject>()->DoVerb(OLEIVERB_HIDE, nullptr, nullptr, 0, nullptr, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(ActiveX, AScriptCallRevivesAClosedControlWithDefaultKeys) {
    const HWND window = m_player->PluginWindow();
    // Both settings are moved away from their defaults first, so that the answers after the
    // revival can only come from a fresh state.
    m_player->Call("ClearPassKey");
    m_player->Call("SetPassAllKey", {true});
    Control<IOleObject>()->Close(OLECLOSE_NOSAVE);
    // These two calls do not revive the control, so the window must still be hidden after them.
    // IsPassKey below does, which is why this check comes first.
    m_player->Call("GetVersion");
    m_player->Call("GameStop");
    EXPECT_FALSE(IsWindowVisible(window));

    EXPECT_EQ(m_player->Call("IsPassKey", Key(VK_F11)), kTrue);
    EXPECT_EQ(m_player->Call("IsPassAllKey"), kFalse);
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(ActiveX, HasAWindowExactlyWhileItHasAClientSite) {
    const auto object = Control<IOleObject>();
    const HWND first = m_player->PluginWindow();
    // Kept so that the same site can be given back after the control has let go of it.
    ComPtr<IOleClientSite> site;
    object->GetClientSite(&site);
    object->SetClientSite(nullptr);
    // Taking the site away destroys the window, where Close only hides it, and F11 is no longer
    // passed on.
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(m_player->Call("IsPassKey", Key(VK_F11)), kFalse);

    object->SetClientSite(site.Get());
    EXPECT_TRUE(IsWindow(m_player->PluginWindow()));
    EXPECT_EQ(m_player->Call("IsPassKey", Key(VK_F11)), kTrue);
}

// The site of a page that refuses to have the control active until it is shown.
class PageSite final : public IOleClientSite, public IOleInPlaceSite {
public:
    // Both bases derive from IUnknown, so each cast picks the part that the caller will use.
    // IUnknown is answered through IOleClientSite each time, which keeps the object's identity
    // stable.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
            *object = static_cast<IOleClientSite*>(this);
        } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) {
            *object = static_cast<IOleInPlaceSite*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // Counts without ever deleting, so that a test can see whether the control gave back every
    // reference.
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }

    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetContainer(IOleContainer**) override { return E_NOTIMPL; }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // While the page is hidden the site has no window to offer, and CanInPlaceActivate refuses as
    // well.
    STDMETHODIMP GetWindow(HWND* window) override {
        *window = page;
        return page ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP CanInPlaceActivate() override { return page ? S_OK : S_FALSE; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    // Offers neither a frame nor a document window and leaves the frame's details as the caller
    // set them. Position and clip are equal, so nothing is cut off.
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position, RECT* clip,
                                  OLEINPLACEFRAMEINFO*) override {
        *frame = nullptr;
        *document = nullptr;
        *position = *clip = kPosition;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // 330 - 10 by 260 - 20, the 320 by 240 that the game's window must fill once the control is
    // active.
    static constexpr RECT kPosition{10, 20, 330, 260};

    HWND page = nullptr;  // null while the page is hidden
    ULONG references = 0;
};

TEST_F(ActiveX, RunsInTheBrowsersWindowBeforeItCanBeActivatedAndCleansUpWithoutAClose) {
    PageSite site;
    ComPtr<IUnknown> control = Create();
    As<IOleObject>(control)->SetClientSite(&site);
    HWND window = nullptr;
    // The site has neither a window nor leave to activate, and still the control has a window,
    // under the browser's.
    As<IOleWindow>(control)->GetWindow(&window);
    EXPECT_EQ(GetParent(window), BrowserWindow());

    ScriptValue game;
    CallDispatch(*As<IDispatch>(control).Get(), "GameStart", {L"hidden", L"", L"loader", L""}, game);
    // An empty id would mean that no game was started.
    EXPECT_NE(game, ScriptValue(L""));

    // This is the last reference, as the temporaries above have released theirs. Neither Close nor
    // SetClientSite(nullptr) came before, so the destructor alone must remove the window and
    // release the site.
    control.Reset();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(site.references, 0u);
}

// A container need not activate a control that offers to take the pointer while inactive, and its game would run
// unseen.
TEST_F(ActiveX, IsActivatedByItsContainerOnceThePageIsShownAndTakesItsGameAlong) {
    PageSite site;
    const ComPtr<IUnknown> control = Create();
    ComPtr<IPointerInactive> pointerInactive;
    EXPECT_EQ(control.As(&pointerInactive), E_NOINTERFACE);
    As<IOleObject>(control)->SetClientSite(&site);
    ScriptValue game;
    CallDispatch(*As<IDispatch>(control).Get(), "GameStart", {L"hidden", L"", L"loader", L""}, game);

    // From here on the site offers a window and allows activation, so this must come before the
    // verb.
    site.page = m_page;
    EXPECT_EQ(
        As<IOleObject>(control)->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, m_page, &PageSite::kPosition),
        S_OK);
    HWND window = nullptr;
    As<IOleWindow>(control)->GetWindow(&window);
    EXPECT_EQ(GetParent(window), m_page);
    EXPECT_TRUE(IsWindowVisible(window));
    // The game's window is the one that shows.
    HWND gameWindow = GetWindow(window, GW_CHILD);
    while (gameWindow && !IsWindowVisible(gameWindow)) gameWindow = GetWindow(gameWindow, GW_HWNDNEXT);
    // Zeroed, so that the comparison fails cleanly if no visible window was found.
    RECT area{};
    GetClientRect(gameWindow, &area);
    EXPECT_EQ(std::pair(area.right, area.bottom), std::pair(320l, 240l));

    // Posted, not sent, so that the control can change the message as it leaves the queue. The
    // structure starts as zeros, which is WM_NULL too, so only the result of PeekMessageW tells a
    // key that was taken from one that never came.
    PostMessageW(m_page, WM_KEYDOWN, VK_F5, 0);
    MSG key{};
    EXPECT_TRUE(PeekMessageW(&key, m_page, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    EXPECT_EQ(key.message, UINT{WM_NULL}) << "the control decides on the keys";
}

TEST_F(ActiveX, KeepsNavigationKeysFromTheContainersAccelerators) {
    for (WPARAM key = 1; key <= 'Z'; ++key) {
        // Backspace, Tab, Page Up to the Down arrow (0x21 to 0x28), Insert and Delete. S_OK tells
        // the container that the key is dealt with; S_FALSE leaves it to the container's
        // accelerators.
        const bool kept = key == 8 || key == 9 || (key >= 0x21 && key <= 0x28) || key == 0x2D || key == 0x2E;
        MSG message{m_player->PluginWindow(), WM_KEYDOWN, key, 0, 0, {}};
        EXPECT_EQ(Control<IOleInPlaceActiveObject>()->TranslateAccelerator(&message), kept ? S_OK : S_FALSE) << key;
    }
}

// A page's parameters as a map. It offers no further interface, so the control has to make do with
// the pointer that it is given.
class PropertyBag final : public IPropertyBag {
public:
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Gives texts, as a page's parameters are.
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
        // Asked first because the index operator below would add a missing name with the value 0.
        if (!values.contains(name)) return E_INVALIDARG;
        value->vt = VT_BSTR;
        // 0x30000 comes back as "196608", which the control must turn into a number again. The
        // string belongs to the caller.
        value->bstrVal = SysAllocString(std::to_wstring(values[name]).c_str());
        return S_OK;
    }
    STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override {
        // Takes the value as a 32-bit integer whatever its type says, so it suits only properties
        // of that kind.
        values[name] = value->lVal;
        return S_OK;
    }

    std::map<std::wstring, LONG> values;
};

TEST_F(ActiveX, ItsStateSurvivesEveryKindOfPersistence) {
    // The size travels from control to control, each time by another interface: stream, storage,
    // property bag, memory. Only the last one is measured, so a loss on any step shows there.
    const ComPtr<IUnknown> controls[] = {Create(), Create(), Create(), Create(), Create()};
    SIZEL size{1234, 5678};
    As<IOleObject>(controls[0])->SetExtent(DVASPECT_CONTENT, &size);

    ComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    EXPECT_EQ(As<IPersistStreamInit>(controls[0])->IsDirty(), S_OK);
    EXPECT_EQ(As<IPersistStreamInit>(controls[0])->Save(stream.Get(), TRUE), S_OK);
    EXPECT_EQ(As<IPersistStreamInit>(controls[0])->IsDirty(), S_FALSE);
    // Saving left the stream's position behind the data. The failed load must leave the control
    // able to load after the rewind.
    EXPECT_EQ(As<IPersistStreamInit>(controls[1])->Load(stream.Get()), E_FAIL) << "at its end";
    stream->Seek({}, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(As<IPersistStreamInit>(controls[1])->Load(stream.Get()), S_OK);

    ComPtr<IStorage> storage;
    // Without a name the storage is a temporary file, which is deleted on release.
    StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE, 0, &storage);
    EXPECT_EQ(As<IPersistStorage>(controls[1])->Save(storage.Get(), FALSE), S_OK);
    EXPECT_EQ(As<IPersistStorage>(controls[2])->Load(storage.Get()), S_OK);

    PropertyBag bag;
    // The empty bag must not reset the size that came from the storage, as the next step passes it
    // on.
    EXPECT_EQ(As<IPersistPropertyBag>(controls[2])->Load(&bag, nullptr), S_OK) << "a page without parameters";
    EXPECT_EQ(As<IPersistPropertyBag>(controls[2])->Save(&bag, TRUE, TRUE), S_OK);
    // The major version, 3, in the upper half and the minor, 0, in the lower: the "3.0" of
    // GetVersion.
    EXPECT_EQ(bag.values[L"_Version"], 0x30000);
    EXPECT_EQ(As<IPersistPropertyBag>(controls[3])->Load(&bag, nullptr), S_OK);

    ULONG length = 0;
    As<IPersistMemory>(controls[3])->GetSizeMax(&length);
    const GuardedBytes memory(std::string(length, '\0'));
    // One byte too few, placed so that it ends where the block ends: writing or reading the full
    // length would leave the block.
    EXPECT_TRUE(FAILED(As<IPersistMemory>(controls[3])->Save(memory.Data() + 1, TRUE, length - 1)));
    EXPECT_TRUE(FAILED(As<IPersistMemory>(controls[4])->Load(memory.Data() + 1, length - 1)));
    EXPECT_EQ(As<IPersistMemory>(controls[3])->Save(memory.Data(), TRUE, length), S_OK);
    EXPECT_EQ(As<IPersistMemory>(controls[4])->Load(memory.Data(), length), S_OK);

    // Cleared, so that the values set at the start cannot pass for the answer.
    size = {};
    As<IViewObject2>(controls[4])->GetExtent(DVASPECT_CONTENT, -1, nullptr, &size);
    EXPECT_EQ(std::pair(size.cx, size.cy), std::pair(1234l, 5678l));
}

TEST_F(ActiveX, ItsPropertyPageShowsItsDialog) {
    CAUUID pages{};
    ASSERT_EQ(Control<ISpecifyPropertyPages>()->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    const auto page = As<IPropertyPage>(Create(pages.pElems[0]));
    // GetPages hands over the array, which is freed only after the class id in it has been used.
    CoTaskMemFree(pages.pElems);

    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"General");
    CoTaskMemFree(info.pszTitle);
    EXPECT_GT(info.size.cx, 250);

    // A window of its own, so that its first child can only be the page's dialog.
    const HWND frame = CreatePageWindow(m_page);
    const RECT area{0, 0, info.size.cx, info.size.cy};
    ASSERT_EQ(page->Activate(frame, &area, FALSE), S_OK);
    page->Show(SW_SHOW);
    // A window counts as visible only if its parents are too, so one visible label shows that the
    // dialog is shown and has its contents.
    EXPECT_TRUE(IsWindowVisible(FindWindowExW(GetWindow(frame, GW_CHILD), nullptr, L"STATIC", nullptr)));
    page->Deactivate();
    EXPECT_EQ(GetWindow(frame, GW_CHILD), nullptr);
}

TEST_F(ActiveX, CannotBeUnloadedWhileAnythingOfItIsHeld) {
    // Taken from the loaded plug-in, since the answer concerns that module's own count of what is
    // held.
    decltype(DllCanUnloadNow)* canUnloadNow = nullptr;
    ASSERT_TRUE(FindExport(LoadedPlugin(), "DllCanUnloadNow", canUnloadNow));
    CLSID classId;
    // Read while the control exists, for the class factories at the end.
    Control<IOleObject>()->GetUserClassID(&classId);
    ComPtr<IEnumConnectionPoints> points;
    Control<IConnectionPointContainer>()->EnumConnectionPoints(&points);
    // Afterwards the enumerator of connection points is all that this test holds. Each step below
    // takes the next object before it drops the last, so the DLL is never free in between.
    m_player->Destroy();

    ComPtr<IConnectionPoint> point;
    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(points->Next(1, &point, nullptr), S_OK);
    points.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "a connection point";
    ASSERT_EQ(point->EnumConnections(&connections), S_OK);
    EXPECT_EQ(connections->Skip(1), S_FALSE);
    point.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "an enumerator";
    connections.Reset();
    EXPECT_EQ(canUnloadNow(), S_OK);

    // The order matters: the first round's lock outlasts its factory and keeps the DLL in use, and
    // the second round undoes it through a new factory, so that nothing is held at the end.
    for (const BOOL lock : {TRUE, FALSE}) {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(classId, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)), S_OK);
        factory->LockServer(lock);
        EXPECT_EQ(canUnloadNow(), S_FALSE) << "a factory";
        factory.Reset();
        EXPECT_EQ(canUnloadNow(), lock ? S_FALSE : S_OK);
    }
}

}  // namespace
}  // namespace Testing
