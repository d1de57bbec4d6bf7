// A game's states, its stop and its parent window.
#include "runner/RuningGame.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The figure on the loading screen, in percent.
constexpr int kProgressCreated = 5;
constexpr int kProgressByFileSystemState[FileSystem::kStateReady] = {8, 12, 13, 14, 15, 30, 50};
constexpr int kProgressFileSystemReady = 60;
constexpr int kProgressLoaderCurrent = 80;
constexpr int kProgressLaunched = 90;
constexpr int kProgressRunning = 100;

// How long a loader has to make its window, and how often that is looked for afterwards.
constexpr DWORD kWatchMilliseconds = 10000;
// How long the page waits for the game to take an event. A game that Windows counts as hung is not waited for.
constexpr UINT kEventMilliseconds = 2000;

int DownloadProgress(FileSystem::IFileSystem& fileSystem) {
    FileSystem::UPDATE_PROGRESS update;
    if (!fileSystem.GetUpdateProgress(&update) || update.total == 0) return kProgressFileSystemReady;
    const float fraction = std::min(static_cast<float>(update.done) / static_cast<float>(update.total), 1.0f);
    return kProgressFileSystemReady + static_cast<int>((kProgressLoaderCurrent - kProgressFileSystemReady) * fraction);
}

Bitmap ReadPicture(FileSystem::IReadFile& file, HWND window) {
    // The server decides the size, so it may be more than any picture that could be shown. A large file is read, or
    // unpacked, only once its buffer is asked for.
    const uint32_t size = file.GetSize();
    if (size > LargestPictureSize()) return nullptr;
    const void* data = file.GetBuffer();
    if (!data || file.GetAvailableSize() != size) return nullptr;
    return CreateBitmapFromWebP(window, static_cast<const uint8_t*>(data), size);
}

}  // namespace

// ---- States ----

void RuningGame::Tick(uint32_t flag) {
    if (m_stopped) return;
    switch (m_state) {
        case State::kCreated:
            return SetProgress(kProgressCreated);
        // A tick that arrives in the middle of the launch finds no file system.
        case State::kStartingFileSystem:
            if (m_fileSystem) FollowFileSystem();
            return;
        case State::kUpdatingLoader:
            if (m_fileSystem) FollowLoaderUpdate();
            return;
        case State::kLaunched:
        case State::kRunning:
        case State::kWindowGone:
            return WatchGame(flag);
        case State::kFailed:
            return ExitFileSystem();
    }
}

void RuningGame::FollowFileSystem() {
    const uint32_t state = m_fileSystem->GetState();
    if (state < FileSystem::kStateReady) {
        SetProgress(kProgressByFileSystemState[state]);
    } else if (state == FileSystem::kStateReady) {
        OnFileSystemReady();
    } else if (state == FileSystem::kStateFailed) {
        SetState(State::kFailed);
    }
}

void RuningGame::OnFileSystemReady() {
    SetProgress(kProgressFileSystemReady);
    m_awaitingIcon = !m_icon.empty() && m_fileSystem->IsFileExist(m_icon.c_str());
    LoadGameIcon();
    if (m_awaitingIcon) m_fileSystem->AddFileToUpdateGroup(m_icon.c_str(), kUpdateGroup);

    if (!m_fileSystem->IsFileExist(m_loader.c_str())) {
        SetState(State::kFailed);
    } else if (m_fileSystem->IsFileReady(m_loader.c_str())) {
        Launch();
    } else {
        m_fileSystem->AddFileToUpdateGroup(m_loader.c_str(), kUpdateGroup);
        SetState(State::kUpdatingLoader);
    }
}

void RuningGame::FollowLoaderUpdate() {
    LoadGameIcon();
    if (m_fileSystem->IsFileReady(m_loader.c_str())) {
        Launch();
    } else if (m_fileSystem->IsFileUpdateFailed(m_loader.c_str())) {
        SetState(State::kFailed);
    } else {
        SetProgress(DownloadProgress(*m_fileSystem));
    }
}

void RuningGame::LoadGameIcon() {
    if (!m_awaitingIcon || !m_fileSystem->IsFileReady(m_icon.c_str())) return;
    // Once only: a file that cannot be read, or is no picture, would be none at the next tick either.
    m_awaitingIcon = false;
    FileSystem::IReadFile* file =
        m_fileSystem->OpenReadFile(m_icon.c_str(), FileSystem::kOpenPackagesOnly, false, false);
    if (!file) return;
    m_screen.SetIcon(ReadPicture(*file, m_parentWindow.Handle()));
    file->Release();
    Invalidate(true);
}

void RuningGame::Launch() {
    SetProgress(kProgressLoaderCurrent);
    SetState(RunGame() ? State::kLaunched : State::kFailed);
}

void RuningGame::WatchGame(uint32_t flag) {
    if (m_activate) m_activate(flag);
    if (m_isFitDue) m_isFitDue = !CoverClientArea(FindGameWindow(), m_parentWindow.Handle());

    // The unsigned difference survives the counter's wrap.
    const DWORD now = GetTickCount();
    const bool due = now - m_tickStamp >= kWatchMilliseconds;
    if (m_state == State::kLaunched) {
        SetProgress(kProgressLaunched);
        if (due) SetState(State::kRunning);
    } else if (m_state == State::kRunning) {
        SetProgress(kProgressRunning);
        if (due) m_tickStamp = now;
        if (due && !IsGameWindowPresent()) SetState(State::kWindowGone);
    } else if (IsGameWindowPresent()) {
        SetState(State::kRunning);
    }
}

void RuningGame::SetState(State state) {
    if (m_stopped || std::exchange(m_state, state) == state) return;
    Invalidate(true);
    m_owner->Report(m_id, L"StateChanged", std::to_wstring(static_cast<int>(state)));
}

void RuningGame::SetProgress(int percentage) {
    if (std::exchange(m_progress, percentage) != percentage) Invalidate(false);
}

// ---- Events and the stop ----

void RuningGame::SendGameEvent(const wchar_t* event, const wchar_t* param) {
    const HWND game = FindGameWindow();
    if (!game) return;
    // A game that is still busy with an event that it did not take in time gets no further one, whose text would
    // have to be kept as well. One that answers may yet be reading the earlier text from within a message loop of its
    // own, so that text is never freed.
    if (std::unique_ptr<EventMessage> earlier = std::move(m_unreadEvent)) {
        if (!AnswersAtOnce(game)) return KeepUnread(std::move(earlier));
        earlier.release();
    }
    auto message = std::make_unique<EventMessage>();
    message->text = std::wstring(L"event=") + (event ? event : L"") + L";param=" + (param ? param : L"") + L';';
    message->data = {COPYDATA_KIND_EVENT, static_cast<DWORD>((message->text.size() + 1) * sizeof(wchar_t)),
                     message->text.data()};
    DWORD process = 0;
    GetWindowThreadProcessId(game, &process);
    if (SendMessageTimeoutW(game, WM_COPYDATA, reinterpret_cast<WPARAM>(m_parentWindow.Handle()),
                            reinterpret_cast<LPARAM>(&message->data), SMTO_ABORTIFHUNG, kEventMilliseconds, nullptr) ||
        process != GetCurrentProcessId()) {
        return;
    }
    // The game may still come to the event. Another process has had its copy of the text, but a thread of this one
    // would read it from here.
    KeepUnread(std::move(message));
}

void RuningGame::KeepUnread(std::unique_ptr<EventMessage> message) {
    // An event sent from within the wait for this one may have been kept meanwhile; then this one is never freed.
    if (m_unreadEvent) {
        message.release();
    } else {
        m_unreadEvent = std::move(message);
    }
}

void RuningGame::Stop() {
    PostToGame(WM_DESTROY);
    const bool wasStopped = std::exchange(m_stopped, true);
    // Before the report, which the page may answer by starting the product again.
    ExitFileSystem();
    if (!wasStopped) m_owner->Report(m_id, L"StopGame", L"");
}

void RuningGame::Close() {
    // As a stop does. A game that does not answer keeps its window until it reads this.
    if (!std::exchange(m_stopped, true)) PostToGame(WM_DESTROY);
    m_activate = nullptr;
    // The game may read it after this has gone.
    m_unreadEvent.release();
    ExitFileSystem();
    m_parentWindow.Destroy();
}

// ---- The parent window ----

HWND RuningGame::FindGameWindow() const {
    if (!m_parentWindow.Handle() || m_windowName.empty()) return nullptr;
    return FindWindowExA(m_parentWindow.Handle(), nullptr, m_windowClass.c_str(), m_windowName.c_str());
}

void RuningGame::PostToGame(UINT message) {
    if (const HWND game = FindGameWindow()) PostMessageW(game, message, 0, 0);
}

void RuningGame::Invalidate(bool erase) {
    // A null window would mean the whole desktop.
    if (m_parentWindow.Handle()) InvalidateRect(m_parentWindow.Handle(), nullptr, erase);
}

LRESULT RuningGame::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            m_isFitDue = !CoverClientArea(FindGameWindow(), window);
            break;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            Paint(BeginPaint(window, &paint));
            EndPaint(window, &paint);
            break;
        }
        case WM_ERASEBKGND:
            return 0;  // Paint covers everything, and erasing first would flicker.
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RuningGame::Paint(HDC context) {
    RECT area;
    if (!GetClientRect(m_parentWindow.Handle(), &area) || IsGameWindowPresent()) return;
    using enum LoadingScreen::Caption;
    const auto caption = m_state == State::kWindowGone ? kExited : m_state == State::kFailed ? kFailed : kLoading;
    m_screen.Paint(context, area, caption, m_progress);
}
