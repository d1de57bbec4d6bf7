/*
 * Runs a test's helper code in a second process by starting the current executable again. Each
 * ChildRole enters its function in a table under a name, and ChildProcess passes `--role`, that
 * name and the arguments on the command line. In the new process RunIfRequested looks the name up
 * in that process's own table, so the role must be registered there before main asks.
 */
#include "tests/support/ChildProcess.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <map>
#include <stdexcept>
#include <string_view>

namespace Testing {
namespace {

constexpr const char* kRoleOption = "--role";

// A local static is built at its first use, so a ChildRole at namespace scope in another source
// file can register whatever the order of initialization.
std::map<std::string, ChildRole::Body>& Roles() {
    static std::map<std::string, ChildRole::Body> roles;
    return roles;
}

#ifdef _WIN32

intptr_t StartSelf(const Arguments& arguments) {
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string commandLine = '"' + std::string(program) + '"';
    for (const std::string& argument : arguments) commandLine += " \"" + argument + '"';

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        throw std::runtime_error("cannot start " + commandLine);
    }
    CloseHandle(process.hThread);
    return reinterpret_cast<intptr_t>(process.hProcess);
}

int WaitForExit(intptr_t process) {
    const auto handle = reinterpret_cast<HANDLE>(process);
    DWORD exitCode = 1;
    WaitForSingleObject(handle, INFINITE);
    GetExitCodeProcess(handle, &exitCode);
    CloseHandle(handle);
    return static_cast<int>(exitCode);
}

void Terminate(intptr_t process) {
    TerminateProcess(reinterpret_cast<HANDLE>(process), 1);
}

#else

// Taken by value because the spawn call wants pointers to writable characters, which point into
// this copy.
intptr_t StartSelf(Arguments arguments) {
    char program[] = "/proc/self/exe";
    std::vector<char*> pointers = {program};
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    pid_t process;
    if (posix_spawn(&process, program, nullptr, nullptr, pointers.data(), environ) != 0) {
        throw std::runtime_error("cannot start a child process");
    }
    return process;
}

int WaitForExit(intptr_t process) {
    int status = 0;
    TEMP_FAILURE_RETRY(waitpid(static_cast<pid_t>(process), &status, 0));
    // A process ended by a signal has no exit code of its own: SIGKILL, 9, gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Terminate(intptr_t process) {
    kill(static_cast<pid_t>(process), SIGKILL);
}

#endif

}  // namespace

ChildRole::ChildRole(std::string name, Body body) : m_name(std::move(name)) {
    Roles()[m_name] = body;
}

std::optional<int> ChildRole::RunIfRequested(int argc, char** argv) {
    if (argc < 3 || std::string_view(argv[1]) != kRoleOption) return std::nullopt;
    // For `test --role writer a b` the body gets {"a", "b"}. A name that is not registered makes
    // `at` throw.
    return Roles().at(argv[2])({argv + 3, argv + argc});
}

ChildProcess::ChildProcess(const ChildRole& role, const Arguments& arguments) {
    Arguments all = {kRoleOption, role.Name()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    m_process = StartSelf(all);
}

int ChildProcess::Wait() {
    // WaitForExit uses up the handle or process id, so it runs once and later calls return the
    // stored code.
    if (!m_exitCode) m_exitCode = WaitForExit(m_process);
    return *m_exitCode;
}

void ChildProcess::Kill() {
    // Once the exit code is collected, the id may belong to another process and must not be
    // signalled.
    if (!m_exitCode) Terminate(m_process);
    Wait();
}

}  // namespace Testing
