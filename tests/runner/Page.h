// A front end and its page, as far as the runner can tell.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runner/GameLoader.h"
#include "runner/Scoped.h"
#include "tests/support/Mirror.h"
#include "tests/support/ProductServer.h"
#include "tests/support/TestHost.h"
#include "tests/support/game/Desktop.h"
#include "tests/support/game/SampleProduct.h"
#include "tests/support/game/StandIns.h"

namespace Testing {

using Window = Scoped<HWND, DestroyWindow>;

// 640 by 480, at the top of the screen.
Window NewHostWindow();

class Page final : public IKOVPlayer3Ctrl {
public:
    explicit Page(bool inIE = false);

    void Init();
    // Sets `game`, and returns whether there is one.
    bool Start(const SampleProduct& product, uint16_t port);
    void Fire(const wchar_t* event, const wchar_t* param = nullptr);

    // Ticks and dispatches messages.
    bool RunUntil(const std::function<bool()>& condition);
    // Until this event has been heard, or the game has failed.
    testing::AssertionResult RunUntil(const std::string& event);
    bool HasHeard(const std::string& event) const;

    // Null when there is none; of the one game that the page has.
    HWND CallbackWindow() const { return Child(false); }
    HWND ParentWindow() const { return Child(true); }
    HWND GameWindow() const { return GetWindow(ParentWindow(), GW_CHILD); }

    Window host = NewHostWindow();
    std::string game;                 // the id in the latest event or from the latest start
    std::vector<std::string> events;  // "StateChanged 1"
    // Page script: it runs inside each event.
    std::function<void(const std::string& event)> script;
    std::unique_ptr<GameLoader> loader = std::make_unique<GameLoader>();

private:
    void OnGameEvent(const wchar_t* id, const wchar_t* event, const wchar_t* param) override;
    HWND Child(bool visible) const;

    const bool m_inIE;
};

// The sample product on a mirror that can be made to stall.
struct ServedProduct : SampleProduct {
    void Release();

    Mirror mirror{Folder()};
    TestUpdateServer server{AnswerFor(*this, {mirror.Url()})};
};

// Stands in for a function that the runner imports, one of each signature at a time:
//     Replaced<decltype(Sleep)> sleep("Sleep", [](DWORD) {});
template <typename Signature>
class Replaced;

template <typename Result, typename... Arguments>
class Replaced<Result WINAPI(Arguments...)> {
public:
    Replaced(const char* name, std::function<Result(Arguments...)> body) : m_patch(nullptr, name, Call) {
        Body() = std::move(body);
    }

    Result Original(Arguments... arguments) const { return m_patch.Previous()(arguments...); }

private:
    static std::function<Result(Arguments...)>& Body() {
        static std::function<Result(Arguments...)> body;
        return body;
    }
    static Result WINAPI Call(Arguments... arguments) { return Body()(arguments...); }

    ImportPatch<Result WINAPI(Arguments...)> m_patch;
};

}  // namespace Testing
