// All that a GameLoader has from one Exit to the next: the games, the callback window and the log.
// Whoever calls an operation holds a share of the session; GameLoader.h says why.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runner/ChildWindow.h"
#include "runner/IKOVPlayer3Ctrl.h"
#include "runner/LogFile.h"
#include "runner/ProductFolders.h"

class RuningGame;

class Session final : public IWindowOwner, public std::enable_shared_from_this<Session> {
public:
    // At most once.
    bool Open(IKOVPlayer3Ctrl* sink, HINSTANCE instance, HWND host, bool inIE);
    // For good: afterwards nothing is started, reported or logged. It must come before the last share goes, since
    // the games and the session hold shares of each other.
    void Close();

    // The operations of GameLoader.
    std::string StartGame(const char* product, const char* icon, const char* loader, const char* loginParam);
    bool CanStartGameLoader(const char* product, const char* loader);
    bool StartGameLoader(const char* product, const char* loader, const char* loginParam);
    void Tick(uint32_t flag);
    void FitGamesTo(HWND host);
    void SetHostWindow(HWND host);
    // Null for an unknown id.
    std::shared_ptr<RuningGame> FindGame(const std::string& id) const;

    // For the games.
    void Report(const std::string& game, const wchar_t* event, const std::wstring& param);
    // False, with an error line, for a login parameter that no loader may be given.
    bool AcceptLoginParam(const char* loginParam);
    LogFile& Log() { return m_log; }
    const ProductFolders& Folders() const { return m_folders; }
    HINSTANCE Instance() const { return m_instance; }
    HWND HostWindow() const { return m_host; }
    HWND CallbackWindow() const { return m_callbackWindow.Handle(); }
    bool IsInIE() const { return m_inIE; }

private:
    struct InstalledLoader {
        std::string folder;
        std::string path;
    };

    // A copy to walk while the map changes.
    std::vector<std::shared_ptr<RuningGame>> Games() const;
    void DeleteGame(RuningGame& game);
    std::optional<InstalledLoader> FindInstalledLoader(const char* product, const char* loader);

    // Of the callback window.
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCopyData(HWND sender, const COPYDATASTRUCT& data);

    ProductFolders m_folders;
    LogFile m_log{m_folders};
    ChildWindow m_callbackWindow{ChildWindow::Kind::kHidden};
    std::map<std::string, std::shared_ptr<RuningGame>> m_games;

    IKOVPlayer3Ctrl* m_sink = nullptr;
    HINSTANCE m_instance = nullptr;
    HWND m_host = nullptr;
    bool m_inIE = false;
    bool m_initialised = false;
    bool m_closed = false;
};
