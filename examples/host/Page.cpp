/*
 * Drives the embedded player as a page's script would: it calls methods, gathers the events that
 * come back and waits for particular ones. Call turns text into script values, and OnGameEvent
 * appends to m_events, which Saw and Ask search while Await pumps messages. StartGame comes first,
 * since Ask and StopGame pass on the id that it stores in m_game. Nothing clears m_events, so a
 * failure once recorded ends every later Await as well.
 */
#include "examples/host/Page.h"

#include <algorithm>

#include "runner/Scoped.h"
#include "runner/Text.h"
#include "tests/support/game/Desktop.h"
#include "tests/support/game/SampleProduct.h"

using namespace Testing;

namespace {

std::string Narrow(const std::wstring& text) {
    return WideToMultiByte(text.c_str(), CP_ACP);
}

// A call as script would write it. A long text, such as the login parameter, is cut.
std::string CallText(const std::string& name, const std::vector<std::string>& arguments) {
    constexpr size_t kLongest = 40;
    std::string list;
    for (const std::string& text : arguments) {
        // A text of 40 characters is shown whole; one of 41 loses its last character and gets
        // three dots.
        list += (list.empty() ? "\"" : ", \"") + text.substr(0, kLongest) + (text.size() > kLongest ? "...\"" : "\"");
    }
    return name + '(' + list + ')';
}

// The process that has put a window of its own into `element`.
ScopedHandle OpenGameProcess(HWND element) {
    DWORD game = 0;
    const WNDENUMPROC look = [](HWND window, LPARAM found) WINAPI -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        // Windows of this very process are passed over. If there are no others, the id stays 0 and
        // OpenProcess fails, so StopGame has nothing to wait for.
        if (process != GetCurrentProcessId()) *reinterpret_cast<DWORD*>(found) = process;
        return TRUE;
    };
    EnumChildWindows(element, look, reinterpret_cast<LPARAM>(&game));
    return ScopedHandle(OpenProcess(SYNCHRONIZE, FALSE, game));
}

}  // namespace

Page::Page(FrontEnd frontEnd, HWND window) {
    if (FAILED(CallRegistrationExport("DllRegisterServer"))) throw std::runtime_error("the DLL does not register");
    m_browser = OpenBrowser(frontEnd);
    m_player = m_browser->Embed(window);
    m_player->onEvent = [this](const PageEvent& event) { OnGameEvent(event); };
}

Page::~Page() {
    // Done while m_events and onLine still exist, because the event handler uses both through the
    // captured pointer.
    m_player->Destroy();
}

void Page::StartGame(const std::string& product, uint16_t port) {
    const ScriptValue id =
        Call("GameStart", {product, SampleProduct::kIcon, SampleProduct::kLoader, LoginParamFor(port)});
    m_game = Narrow(std::get<std::wstring>(id));
    if (m_game.empty()) throw std::runtime_error("GameStart gave no id");
}

void Page::AwaitGame() {
    Await("the game to be ready", [&] { return Saw("GameEvent ready"); });
}

void Page::AwaitMotion() {
    // One change could be that from the loading screen to the game.
    constexpr int kChanges = 3;
    for (int i = 0; i < kChanges; ++i) {
        const Picture before = CaptureWindow(Element());
        Await("the game to draw", [&] { return CaptureWindow(Element()) != before; });
    }
}

std::string Page::Ask(const std::string& event, const std::string& param) {
    constexpr std::string_view kAnswer = "GameEvent ";
    // Taken before the call, so that an answer arriving during the call is still found and older
    // events are not mistaken for it.
    size_t next = m_events.size();
    Call("FireGameEvent", {m_game, event, param});
    // next steps past each event it examines, matching or not, so the answer lies at next - 1.
    // With 4 events stored beforehand and the answer at index 5, next ends at 6.
    Await("the game's answer", [&] { return next < m_events.size() && m_events[next++].starts_with(kAnswer); });
    return m_events[next - 1].substr(kAnswer.size());
}

void Page::StopGame() {
    // Opened before GameStop, while the game's window is still there to lead to its process. The
    // open handle then lets the end of that process be seen.
    const ScopedHandle process = OpenGameProcess(Element());
    Call("GameStop", {m_game});
    if (process && !PumpUntil([&] { return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; })) {
        throw std::runtime_error("the loader outlives its game");
    }
}

void Page::Await(const std::string& what, const std::function<bool()>& condition) {
    const bool held = PumpUntil([&] {
        onIdle();
        // Checked ahead of the condition, so a failed game ends the wait even where the condition
        // would hold.
        if (Saw("StateChanged 5") || Saw("StateChanged 6")) throw std::runtime_error("the game has failed or gone");
        return condition();
    });
    if (!held) throw std::runtime_error("waited in vain for " + what);
}

bool Page::Saw(const std::string& event) const {
    return std::ranges::find(m_events, event) != m_events.end();
}

ScriptValue Page::Call(const std::string& method, const std::vector<std::string>& arguments) {
    onLine("-> " + CallText(method, arguments));
    std::vector<ScriptValue> values;
    for (const std::string& argument : arguments) values.push_back(AnsiToWide(argument));
    const std::optional<ScriptValue> result = m_player->Call(method, values);
    if (!result) throw std::runtime_error(method + " is a script error");
    return *result;
}

void Page::OnGameEvent(const PageEvent& event) {
    m_events.push_back(Narrow(event.event + L' ' + event.param));
    onLine("<- " + CallText("OnGameEvent", {Narrow(event.game), Narrow(event.event), Narrow(event.param)}));
}
