#pragma once

// How the runner reports to the page. A front end implements it.
class IKOVPlayer3Ctrl {
public:
    // Called on the user-interface thread, with texts that are never null and last until it returns:
    //   "StateChanged"  the game's new state in decimal
    //   "GameEvent"     the text that the game sent
    //   "StopGame"      the game's last text; empty when the page stopped it
    virtual void OnGameEvent(const wchar_t* game, const wchar_t* event, const wchar_t* param) = 0;

protected:
    ~IKOVPlayer3Ctrl() = default;
};
