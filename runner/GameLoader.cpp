#include "runner/GameLoader.h"

#include <utility>

#include "runner/RuningGame.h"
#include "runner/Session.h"
#include "runner/Text.h"

// No operation touches `this` after its call into the session.

GameLoader::GameLoader() : m_session(std::make_shared<Session>()) {}

GameLoader::~GameLoader() {
    Share()->Close();
}

bool GameLoader::Init(IKOVPlayer3Ctrl* sink, HINSTANCE instance, HWND host, bool inIE) {
    const auto session = std::make_shared<Session>();
    std::exchange(m_session, session)->Close();
    return session->Open(sink, instance, host, inIE);
}

void GameLoader::Exit() {
    // A front end still logs as it is taken down, which must not cost the record of what happened before.
    const auto session = std::make_shared<Session>();
    session->Log().KeepEarlierLines();
    std::exchange(m_session, session)->Close();
}

std::string GameLoader::StartGame(const char* product, const char* icon, const char* loader, const char* loginParam) {
    return Share()->StartGame(product, icon, loader, loginParam);
}

void GameLoader::StopGame(const char* game) {
    if (const auto found = m_session->FindGame(game ? game : "")) found->Stop();
}

void GameLoader::FireGameEvent(const wchar_t* game, const wchar_t* event, const wchar_t* param) {
    if (const auto found = m_session->FindGame(WideToMultiByte(game, CP_ACP))) found->SendGameEvent(event, param);
}

bool GameLoader::CanStartGameLoader(const char* product, const char* icon, const char* loader, const char* loginParam) {
    return icon && loginParam && Share()->CanStartGameLoader(product, loader);
}

bool GameLoader::StartGameLoader(const char* product, const char* icon, const char* loader, const char* loginParam) {
    return icon && loginParam && Share()->StartGameLoader(product, loader, loginParam);
}

void GameLoader::Tick(uint32_t flag) {
    Share()->Tick(flag);
}

LRESULT GameLoader::OnHostResize(HWND host) {
    Share()->FitGamesTo(host);
    return 0;
}

void GameLoader::SetHostWindow(HWND host) {
    Share()->SetHostWindow(host);
}

bool GameLoader::Log(int level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const bool written = m_session->Log().LogList(level, format, arguments);
    va_end(arguments);
    return written;
}
