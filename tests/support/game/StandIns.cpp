#include "tests/support/game/StandIns.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <random>

namespace Testing {
namespace {

ProtectedMode* g_mode = nullptr;
std::atomic<DWORD> g_skipped = 0;

HRESULT WINAPI IsProtectedModeProcess(BOOL* result) {
    *result = g_mode && g_mode->on;
    return S_OK;
}

HRESULT WINAPI GetWriteableFolderPath(const GUID& id, wchar_t** path) {
    const GUID known[] = {FOLDERID_InternetCache, FOLDERID_LocalAppDataLow, FOLDERID_LocalAppData};
    if (std::find(known + g_mode->refusedFolders, std::end(known), id) == std::end(known)) return E_ACCESSDENIED;
    return SHStrDupA(g_mode->writableFolder.c_str(), path);
}

BOOL WINAPI CreateDirectoryByBroker(const wchar_t* path, SECURITY_ATTRIBUTES* security) {
    g_mode->brokeredFolders.push_back(path);
    return CreateDirectoryW(path, security);
}

// Many times any wait of the plug-in's for a game.
constexpr DWORD kWatchdogMilliseconds = 30'000;

void CALLBACK EndHang(void* end, BOOLEAN) {
    SetEvent(end);
}

DWORD WINAPI SkippingTickCount() {
    return static_cast<DWORD>(GetTickCount64()) + g_skipped;
}

}  // namespace

ProtectedMode::ProtectedMode(HMODULE module) : m_patch(module, "GetProcAddress", LookUp) {
    g_mode = this;
    writableFolder = m_root.Path();
    std::ranges::replace(writableFolder, '/', '\\');
    exports = {{"IEIsProtectedModeProcess", reinterpret_cast<void*>(IsProtectedModeProcess)},
               {"IEGetWriteableFolderPath", reinterpret_cast<void*>(GetWriteableFolderPath)},
               {"IECreateDirectory", reinterpret_cast<void*>(CreateDirectoryByBroker)}};
}

ProtectedMode::~ProtectedMode() {
    g_mode = nullptr;
}

std::string ProtectedMode::LowProductFolder(const std::string& product) const {
    return writableFolder + "\\tarngame\\" + product + '\\';
}

std::string ProtectedMode::ReadPluginLog() const {
    return LoadFile(LowProductFolder("kovplayer") + "kovplayer3.log").value_or("");
}

FARPROC WINAPI ProtectedMode::LookUp(HMODULE library, const char* name) {
    const auto found = IS_INTRESOURCE(name) ? g_mode->exports.end() : g_mode->exports.find(name);
    if (found == g_mode->exports.end()) return g_mode->m_patch.Previous()(library, name);
    return reinterpret_cast<FARPROC>(found->second);
}

TickCounter::TickCounter(HMODULE module) : m_patch(module, "GetTickCount", SkippingTickCount) {
    g_skipped = 0;
}

void TickCounter::Skip(DWORD milliseconds) {
    g_skipped += milliseconds;
}

Hang::Hang()
    : m_name(L"Local\\kovplayer3-test-hang-" + std::to_wstring(std::random_device()())),
      m_end(CreateEventW(nullptr, TRUE, FALSE, m_name.c_str())) {
    CreateTimerQueueTimer(&m_watchdog, nullptr, EndHang, m_end, kWatchdogMilliseconds, 0, WT_EXECUTEONLYONCE);
}

Hang::~Hang() {
    End();
    DeleteTimerQueueTimer(nullptr, m_watchdog, INVALID_HANDLE_VALUE);
    CloseHandle(m_end);
}

}  // namespace Testing
