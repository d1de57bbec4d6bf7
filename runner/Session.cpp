#include <winsock2.h>  // before anything that includes <windows.h>

#include "runner/Session.h"

#include <utility>

#include "runner/GameProtocol.h"
#include "runner/LoginParam.h"
#include "runner/Process.h"
#include "runner/RuningGame.h"
#include "runner/Signature.h"
#include "runner/Text.h"

namespace {

// Never undone: the browser and the loader libraries share Windows Sockets. The first socket loads its providers.
void StartSockets() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 0), &data);
    closesocket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
}

}  // namespace

bool Session::Open(IKOVPlayer3Ctrl* sink, HINSTANCE instance, HWND host, bool inIE) {
    if (m_closed) return false;
    m_sink = sink;
    m_instance = instance;
    m_host = host;
    m_inIE = inIE;
    m_folders.SetInIE(inIE);
    m_folders.LoadIEFrame();

    m_log.Log(kLogInformation, "Begin init game loader.");
    StartSockets();
    m_initialised = m_callbackWindow.Create(weak_from_this(), instance, host);
    if (m_initialised) m_log.Log(kLogInformation, "Init game loader success.");
    return m_initialised;
}

void Session::Close() {
    m_closed = true;
    m_sink = nullptr;
    for (const auto& game : Games()) DeleteGame(*game);
    m_callbackWindow.Destroy();
    DestroySetAsideWindows();
    if (std::exchange(m_initialised, false)) m_log.Log(kLogInformation, "Exit game loader success.");
    m_log.Close();
}

// ---- Games ----

std::string Session::StartGame(const char* product, const char* icon, const char* loader, const char* loginParam) {
    if (m_closed) return {};
    // The game is listed first: its start reports to the page, which may answer by stopping it.
    const auto game = std::make_shared<RuningGame>(shared_from_this());
    if (!m_games.emplace(game->Id(), game).second) return {};
    if (game->Start(product, icon, loader, loginParam)) return game->Id();
    DeleteGame(*game);
    return {};
}

void Session::Tick(uint32_t flag) {
    DestroySetAsideWindows();
    for (const auto& game : Games()) {
        game->Tick(flag);
        if (game->IsStopped()) DeleteGame(*game);
    }
}

void Session::FitGamesTo(HWND host) {
    for (const auto& game : Games()) CoverClientArea(game->ParentWindow().Handle(), host);
}

void Session::SetHostWindow(HWND host) {
    if (!host || !m_host) return;
    m_host = host;
    m_callbackWindow.MoveTo(m_host);
    for (const auto& game : Games()) game->ParentWindow().MoveTo(m_host);
}

std::shared_ptr<RuningGame> Session::FindGame(const std::string& id) const {
    const auto found = m_games.find(id);
    return found == m_games.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<RuningGame>> Session::Games() const {
    std::vector<std::shared_ptr<RuningGame>> games;
    for (const auto& [id, game] : m_games) games.push_back(game);
    return games;
}

void Session::DeleteGame(RuningGame& game) {
    // Listed until it is closed, so that an Exit from within finds what is left of it.
    game.Close();
    m_games.erase(game.Id());
}

void Session::Report(const std::string& game, const wchar_t* event, const std::wstring& param) {
    if (m_sink) m_sink->OnGameEvent(AnsiToWide(game).c_str(), event, param.c_str());
}

bool Session::AcceptLoginParam(const char* loginParam) {
    if (IsSafeLoginParam(loginParam)) return true;
    m_log.Log(kLogError, "the login parameter holds a forbidden character.");
    return false;
}

// ---- A loader on its own ----

std::optional<Session::InstalledLoader> Session::FindInstalledLoader(const char* product, const char* loader) {
    // An empty product names the folder that holds every product's.
    const bool namesFolder = product && (!*product || IsSafeName(product));
    if (!namesFolder || !IsSafeFileName(loader, kLoaderExecutable)) return std::nullopt;
    m_folders.LoadIEFrame();
    if (m_folders.IsProtectedMode()) return std::nullopt;
    const std::optional<ProductFolder> folder = m_folders.GetLocalProductFolder(product);
    if (!folder) return std::nullopt;

    const std::string path = folder->path + loader + kLoaderExecutable;
    if (GetFileAttributesW(AnsiToWide(path).c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return InstalledLoader{folder->path, path};
}

bool Session::CanStartGameLoader(const char* product, const char* loader) {
    return FindInstalledLoader(product, loader).has_value();
}

bool Session::StartGameLoader(const char* product, const char* loader, const char* loginParam) {
    const std::optional<InstalledLoader> found = FindInstalledLoader(product, loader);
    if (!found || !AcceptLoginParam(loginParam)) return false;
    const std::wstring parameters = L"/gamloginparam=" + AnsiToWide(loginParam) + L';';

    const ScopedHandle trusted = OpenTrustedLoader(found->path, m_log);
    if (!trusted || m_closed) return false;
    if (!RunProcess(AnsiToWide(found->path).c_str(), AnsiToWide(found->folder).c_str(), parameters.c_str())) {
        m_log.Log(kLogError, "run game loader %s failed.", found->path.c_str());
        return false;
    }
    m_log.Log(kLogInformation, "run game loader %s success.", found->path.c_str());
    return true;
}

// ---- The callback window ----

LRESULT Session::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA && wParam && lParam) {
        OnCopyData(reinterpret_cast<HWND>(wParam), *reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Session::OnCopyData(HWND sender, const COPYDATASTRUCT& data) {
    // GetWindowText would ask a window of another thread of this process for its title, and wait as long as that
    // thread is busy.
    wchar_t title[256] = {};
    InternalGetWindowText(sender, title, std::size(title));
    const std::string name = WideToMultiByte(title, CP_ACP);
    // A game that has stopped is heard no more: it has been reported stopped once.
    const std::vector<std::shared_ptr<RuningGame>> games = Games();
    const auto found =
        std::ranges::find_if(games, [&](const auto& game) { return !game->IsStopped() && game->HasWindowName(name); });
    if (found == games.end()) return;

    RuningGame& game = **found;
    if (data.dwData == COPYDATA_KIND_EVENT) {
        Report(game.Id(), L"GameEvent", CopyDataText(data));
    } else if (data.dwData == COPYDATA_KIND_STOPPED) {
        game.MarkStopped();
        Report(game.Id(), L"StopGame", CopyDataText(data));
    }
}
