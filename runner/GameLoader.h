// The runner's face toward one plug-in instance. Everything but Log belongs to the user-interface thread.
//
// Re-entry. Any operation may run foreign code: page script in the sink, a game's window procedure or library, a
// message loop of the shell. That code may call any operation, Exit and Init included, or destroy the GameLoader.
// This is safe because the GameLoader holds nothing but a shared Session, and whoever works on a session or a game
// holds a share of it until done. Exit closes them at once, and the last share frees them. A caller has two duties:
// to keep itself alive if it goes on after the call, and to keep the module loaded until the call has returned.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "runner/IKOVPlayer3Ctrl.h"

class Session;

class GameLoader {
public:
    // Makes no thread, window or file.
    GameLoader();
    GameLoader(const GameLoader&) = delete;
    GameLoader& operator=(const GameLoader&) = delete;
    ~GameLoader();

    // Starts afresh, as after Exit, and empties the log. `sink` must last until Exit. `instance` is the module with
    // the loading screen's strings. False when the callback window cannot be made.
    bool Init(IKOVPlayer3Ctrl* sink, HINSTANCE instance, HWND host, bool inIE);
    // Ends every game without a report. Afterwards the sink is never called, and no thread, window, window class or
    // file of the runner is left, but for a window that holds a game which did not answer, which is hidden and
    // destroyed, with its class, by a later tick on this thread. Safe to repeat.
    void Exit();

    // Returns the game's id, or an empty text. The first "StateChanged" is reported before this returns.
    // `icon` and `loginParam` may be null.
    std::string StartGame(const char* product, const char* icon, const char* loader, const char* loginParam);
    // These two ignore a null or unknown id.
    void StopGame(const char* game);
    void FireGameEvent(const wchar_t* game, const wchar_t* event, const wchar_t* param);

    // A loader that an earlier game left in the product's folder, started on its own. Neither needs Init, and both
    // are false under protected mode.
    bool CanStartGameLoader(const char* product, const char* icon, const char* loader, const char* loginParam);
    bool StartGameLoader(const char* product, const char* icon, const char* loader, const char* loginParam);

    // Advances every game and deletes those that have stopped. `flag` goes to the loaders that are libraries.
    void Tick(uint32_t flag);
    // Fits every game to the host window. Returns 0.
    LRESULT OnHostResize(HWND host);
    // Moves the runner's windows, with the games in them, into another host window. Those that were destroyed with
    // the old one are made anew. Does nothing before Init.
    void SetHostWindow(HWND host);

    // `level` is 0 for information, 1 for a warning, 2 for an error. False when the line was dropped. May be called
    // from any thread, but not during Init or Exit.
    [[gnu::format(gnu_printf, 3, 4)]] bool Log(int level, const char* format, ...);

private:
    // A copy, so that the session outlasts the expression that calls it.
    std::shared_ptr<Session> Share() const { return m_session; }

    std::shared_ptr<Session> m_session;  // never null
};
