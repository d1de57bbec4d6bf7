// What a test cannot have from Wine, or cannot wait for. `module` holds the runner: the plug-in's DLL, which stays
// loaded meanwhile, or null for the program itself. One of each kind exists at a time.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/game/ImportPatch.h"

namespace Testing {

// Internet Explorer's protected mode, whose three functions Wine's ieframe.dll lacks. Make it before the instance
// that is to see it.
class ProtectedMode {
public:
    explicit ProtectedMode(HMODULE module = nullptr);
    ~ProtectedMode();

    // Ends with a backslash.
    std::string LowProductFolder(const std::string& product) const;
    std::string ReadPluginLog() const;

    bool on = true;
    // What IEGetWriteableFolderPath answers, after it has refused so many of the three known folders.
    std::string writableFolder;
    int refusedFolders = 0;
    // What IECreateDirectory was asked for.
    std::vector<std::wstring> brokeredFolders;
    // Exports that GetProcAddress finds in any library; a null one is found in none.
    std::map<std::string, void*> exports;

private:
    static FARPROC WINAPI LookUp(HMODULE library, const char* name);

    TempFolder m_root;
    ImportPatch<decltype(GetProcAddress)> m_patch;
};

// A GetTickCount that can be put forward, over the ten seconds between a game's states.
class TickCounter {
public:
    explicit TickCounter(HMODULE module = nullptr);

    void Skip(DWORD milliseconds);

private:
    ImportPatch<decltype(GetTickCount)> m_patch;
};

// How long a thread hangs that a test has made to: until End, or until a watchdog ends it long after any wait of the
// plug-in's for it should have ended. The stand-in game hangs so at its event "hang" with the name.
class Hang {
public:
    Hang();
    Hang(const Hang&) = delete;
    Hang& operator=(const Hang&) = delete;
    ~Hang();

    const std::wstring& Name() const { return m_name; }
    HANDLE Event() const { return m_end; }
    // False once End or the watchdog has ended it.
    bool Lasts() const { return WaitForSingleObject(m_end, 0) == WAIT_TIMEOUT; }
    void End() { SetEvent(m_end); }

private:
    const std::wstring m_name;
    const HANDLE m_end;
    HANDLE m_watchdog = nullptr;
};

}  // namespace Testing
