// One visit to a page that plays a product, as examples/page.html does it in a browser.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/browser/Browser.h"

// A step that does not come about throws std::runtime_error.
class Page {
public:
    // Registers and loads the DLL, and embeds it over the client area of `window`. It is unloaded with the page.
    Page(Testing::FrontEnd frontEnd, HWND window);
    ~Page();

    // Of a Testing::SampleProduct whose update server listens on loopback.
    void StartGame(const std::string& product, uint16_t port);
    // Until the game says that it is ready.
    void AwaitGame();
    // Until the screen shows the game, and it moves.
    void AwaitMotion();
    // Sends the game an event, and gives its answer.
    std::string Ask(const std::string& event, const std::string& param);
    // Returns once the loader's process has ended.
    void StopGame();

    // Dispatches messages until the condition holds. Throws as soon as the game has failed or gone.
    void Await(const std::string& what, const std::function<bool()>& condition);

    // Each OnGameEvent so far, as "EVENT PARAM".
    const std::vector<std::string>& Events() const { return m_events; }
    bool Saw(const std::string& event) const;
    HWND Element() const { return m_player->Element(); }

    // Gets a line for each call and each event.
    std::function<void(const std::string&)> onLine = [](const std::string&) {};
    // Runs between any two messages. It may throw to end a wait.
    std::function<void()> onIdle = [] {};

private:
    Testing::ScriptValue Call(const std::string& method, const std::vector<std::string>& arguments);
    void OnGameEvent(const Testing::PageEvent& event);

    std::unique_ptr<Testing::Browser> m_browser;
    std::unique_ptr<Testing::Embedding> m_player;
    std::string m_game;
    std::vector<std::string> m_events;
};
