#include "plugin/Player.h"

#include <string_view>
#include <utility>

#include "plugin/Module.h"
#include "runner/Text.h"

namespace {

constexpr std::wstring_view kPlayerVersion = L"3.0";
constexpr size_t kVersionCapacity = 2048;
constexpr UINT_PTR kTickTimer = 1;

}  // namespace

bool GetPlayerVersion(std::span<wchar_t> buffer) {
    if (buffer.empty()) return false;
    buffer[kPlayerVersion.copy(buffer.data(), buffer.size() - 1)] = L'\0';
    return true;
}

void Player::Start(HWND window, bool inIE) {
    m_gameLoader.Init(this, ThisModule(), window, inIE);
    if (!m_hookRegistered) m_hookRegistered = m_hook.AddReference();
    StartTicks(window);
}

void Player::Stop() {
    StopBeingInputTarget();
    if (std::exchange(m_hookRegistered, false)) m_hook.ReleaseReference();
    m_gameLoader.Exit();
    ClearPassKey();
    ClearInterceptKey();
}

void Player::StartTicks(HWND window) {
    SetTimer(window, kTickTimer, 0, nullptr);
}

void Player::StopTicks(HWND window) {
    KillTimer(window, kTickTimer);
}

bool Player::Swallows(UINT message, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:  // The runner's windows cover the client area.
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
        case WM_SYSCOMMAND:
            return true;
        case WM_SETCURSOR:  // The cursor is the game's, unless a menu is opening.
            return HIWORD(lParam) != 0;
        default:
            return false;
    }
}

bool Player::ClearPassKey() {
    m_keyFilter.m_passKeys.clear();
    return true;
}

bool Player::AddPassKey(uint32_t uKey, bool bCtrl, bool bAlt, bool bShift) {
    m_keyFilter.m_passKeys.insert({uKey, bCtrl, bAlt, bShift});
    return true;
}

bool Player::RemovePassKey(uint32_t uKey, bool bCtrl, bool bAlt, bool bShift) {
    m_keyFilter.m_passKeys.erase({uKey, bCtrl, bAlt, bShift});
    return true;
}

bool Player::IsPassKey(uint32_t uKey, bool bCtrl, bool bAlt, bool bShift) {
    return m_keyFilter.m_passKeys.contains({uKey, bCtrl, bAlt, bShift});
}

bool Player::ClearInterceptKey() {
    m_keyFilter.m_interceptKeys.clear();
    return true;
}

bool Player::AddInterceptKey(uint32_t uKey, bool bCtrl, bool bAlt, bool bShift) {
    m_keyFilter.m_interceptKeys.insert({uKey, bCtrl, bAlt, bShift});
    return true;
}

bool Player::RemoveInterceptKey(uint32_t uKey, bool bCtrl, bool bAlt, bool bShift) {
    m_keyFilter.m_interceptKeys.erase({uKey, bCtrl, bAlt, bShift});
    return true;
}

bool Player::IsInterceptKey(uint32_t uKey, bool bCtrl, bool bAlt, bool bShift) {
    return m_keyFilter.m_interceptKeys.contains({uKey, bCtrl, bAlt, bShift});
}

bool Player::SetPassAllKey(bool bPass) {
    m_keyFilter.m_passAllKey = bPass;
    return true;
}

bool Player::IsPassAllKey() {
    return m_keyFilter.m_passAllKey;
}

bool Player::SetInterceptAllKey(bool bIntercept) {
    m_keyFilter.m_interceptAllKey = bIntercept;
    return true;
}

bool Player::IsInterceptAllKey() {
    return m_keyFilter.m_interceptAllKey;
}

bool Player::SetInterceptMouseMessage(bool bIntercept) {
    m_keyFilter.m_interceptMouseMessage = bIntercept;
    return true;
}

bool Player::IsInterceptMouseMessage() {
    return m_keyFilter.m_interceptMouseMessage;
}

std::wstring Player::GameStart(const PathName& product, const std::string& icon, const PathName& loader,
                               const std::string& param) {
    return AnsiToWide(m_gameLoader.StartGame(product.Get(), icon.c_str(), loader.Get(), param.c_str()));
}

bool Player::GameStop(const std::string& game) {
    m_gameLoader.StopGame(game.c_str());
    return true;
}

std::wstring Player::GetVersion() {
    wchar_t version[kVersionCapacity];
    GetPlayerVersion(version);
    return version;
}

bool Player::FireGameEvent(const std::wstring& game, const std::wstring& event, const std::wstring& param) {
    m_gameLoader.FireGameEvent(game.c_str(), event.c_str(), param.c_str());
    return true;
}

bool Player::CanStartGameLoader(const PathName& product, const std::string& icon, const PathName& loader,
                                const std::string& param) {
    return m_gameLoader.CanStartGameLoader(product.Get(), icon.c_str(), loader.Get(), param.c_str());
}

bool Player::StartGameLoader(const PathName& product, const std::string& icon, const PathName& loader,
                             const std::string& param) {
    return m_gameLoader.StartGameLoader(product.Get(), icon.c_str(), loader.Get(), param.c_str());
}
