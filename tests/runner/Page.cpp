#include "tests/runner/Page.h"

#include <algorithm>

#include "runner/Text.h"

namespace Testing {

Window NewHostWindow() {
    Window window(CreateWindowExW(WS_EX_NOACTIVATE, L"static", L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 640, 480, nullptr,
                                  nullptr, nullptr, nullptr));
    // At the end of a window that was active, Wine waits two seconds for a window manager that is not there.
    ShowWindow(window.get(), SW_SHOWNA);
    return window;
}

Page::Page(bool inIE) : m_inIE(inIE) {
    Init();
}

void Page::Init() {
    EXPECT_TRUE(loader->Init(this, GetModuleHandleW(nullptr), host.get(), m_inIE));
}

bool Page::Start(const SampleProduct& product, uint16_t port) {
    game = loader->StartGame(product.Name().c_str(), product.kIcon, product.kLoader, LoginParamFor(port).c_str());
    return !game.empty();
}

void Page::Fire(const wchar_t* event, const wchar_t* param) {
    loader->FireGameEvent(AnsiToWide(game).c_str(), event, param);
}

bool Page::RunUntil(const std::function<bool()>& condition) {
    return PumpUntil([&] {
        if (loader) loader->Tick(0);
        return condition();
    });
}

testing::AssertionResult Page::RunUntil(const std::string& event) {
    RunUntil([&] { return HasHeard(event) || HasHeard("StateChanged 6"); });
    if (HasHeard(event)) return testing::AssertionSuccess();
    const std::string log = ReadPluginLog();
    const std::string end = log.substr(log.size() - std::min<size_t>(log.size(), 1000));
    return testing::AssertionFailure() << "heard " << testing::PrintToString(events) << "; the log ends:\n" << end;
}

bool Page::HasHeard(const std::string& event) const {
    return std::ranges::count(events, event) > 0;
}

void Page::OnGameEvent(const wchar_t* id, const wchar_t* event, const wchar_t* param) {
    game = WideToMultiByte(id, CP_UTF8);
    const std::string text = WideToMultiByte(event, CP_UTF8) + ' ' + WideToMultiByte(param, CP_UTF8);
    events.push_back(text);
    if (script) script(text);
}

HWND Page::Child(bool visible) const {
    HWND child = GetWindow(host.get(), GW_CHILD);
    while (child && (IsWindowVisible(child) != FALSE) != visible) child = GetWindow(child, GW_HWNDNEXT);
    return child;
}

void ServedProduct::Release() {
    Publish();
    server.SetAnswer(AnswerFor(*this, {mirror.Url()}));
}

}  // namespace Testing
