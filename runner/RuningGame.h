// One game, from its start through the loading screen and the launch to its stop.
//
// Whoever calls an operation holds a share of the game, so foreign code can close it but not free it. A step that
// goes on after a call out looks at m_stopped first; a report to the page is the last thing that a step does.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "filesystem/IFileSystem.h"
#include "runner/ChildWindow.h"
#include "runner/GameProtocol.h"
#include "runner/LoadingScreen.h"
#include "runner/LoginParam.h"
#include "runner/Session.h"

class RuningGame final : public IWindowOwner, public std::enable_shared_from_this<RuningGame> {
public:
    explicit RuningGame(std::shared_ptr<Session> owner);
    ~RuningGame() { Close(); }

    // Any text may be null. After a failure the game is only good for closing.
    bool Start(const char* product, const char* icon, const char* loader, const char* loginParam);
    void Tick(uint32_t flag);
    void SendGameEvent(const wchar_t* event, const wchar_t* param);

    // At the page's request: tells the game's window and the page.
    void Stop();
    // At the game's own word.
    void MarkStopped() { m_stopped = true; }
    // Stops without a report, ends the file system's threads and destroys the windows. Safe to repeat.
    void Close();

    const std::string& Id() const { return m_id; }
    bool IsStopped() const { return m_stopped; }
    // False until the launch, when the name is made.
    bool HasWindowName(const std::string& title) const { return !m_windowName.empty() && m_windowName == title; }
    ChildWindow& ParentWindow() { return m_parentWindow; }

private:
    // The page sees these numbers.
    enum class State {
        kCreated = 0,
        kStartingFileSystem = 1,
        kUpdatingLoader = 2,
        kLaunched = 3,
        kRunning = 4,
        kWindowGone = 5,
        kFailed = 6,
    };

    // The file system calls these two from any of its threads.
    class LogSystem final : public FileSystem::ILogSystem {
    public:
        explicit LogSystem(const RuningGame& game) : m_game(game) {}
        void Write(int level, const char* text) override;

    private:
        const RuningGame& m_game;
    };

    class MemoryAllocator final : public FileSystem::IMemoryAllocator {
    public:
        void* Alloc(uint32_t size, const char*, int) override { return std::malloc(size); }
        void Free(void* pointer) override { std::free(pointer); }
    };

    static constexpr const char* kUpdateGroup = "default";

    // An event's text, and the record that points to it.
    struct EventMessage {
        std::wstring text;
        COPYDATASTRUCT data;
    };

    // RuningGameStart.cpp
    bool SetNames(const char* product, const char* icon, const char* loader);
    // The package that the product's installer has left.
    std::string InstalledPackage() const;
    bool CreateFileSystem();
    void ExitFileSystem();

    // RuningGame.cpp
    void FollowFileSystem();
    void OnFileSystemReady();
    void FollowLoaderUpdate();
    void LoadGameIcon();
    void Launch();
    void WatchGame(uint32_t flag);
    void SetState(State state);
    void SetProgress(int percentage);
    void Invalidate(bool erase);
    HWND FindGameWindow() const;
    bool IsGameWindowPresent() const { return FindGameWindow() != nullptr; }
    void PostToGame(UINT message);
    // Keeps the text of an event that a game of this process did not take in time, and holds back the next.
    void KeepUnread(std::unique_ptr<EventMessage> message);
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void Paint(HDC context);

    // RuningGameLaunch.cpp
    bool RunGame();
    std::wstring BuildRunParameters() const;
    bool RunLibrary(const std::string& path);
    bool RunExecutable(const std::string& path);

    const std::shared_ptr<Session> m_owner;
    LogFile& m_log;
    const std::string m_id;

    std::string m_product;
    std::string m_icon;    // a name in the file system; may be empty
    std::string m_loader;  // with its extension
    std::string m_loginParam;
    std::vector<ServerAddress> m_pageServers;  // constant once there is a file system
    ProductFolder m_folder;

    LogSystem m_logSystem{*this};
    MemoryAllocator m_allocator;
    FileSystem::IFileSystem* m_fileSystem = nullptr;  // owned until the launch, a failure or the stop

    ChildWindow m_parentWindow{ChildWindow::Kind::kCoversHost};
    LoadingScreen m_screen;
    bool m_awaitingIcon = false;
    bool m_isFitDue = false;  // the game's window did not answer when it was to be fitted to its parent

    // Set at the launch.
    std::string m_windowClass;
    std::string m_windowName;
    std::wstring m_runParameters;              // a loader library may keep a pointer to them
    GameLoaderActivate* m_activate = nullptr;  // of a loader library
    DWORD m_tickStamp = 0;                     // of the launch, later of the last look for the game's window
    // An event that a game of this process did not take in time, whose thread may still read it. Never freed.
    std::unique_ptr<EventMessage> m_unreadEvent;

    State m_state = State::kCreated;
    int m_progress = 0;
    bool m_stopped = false;
};
