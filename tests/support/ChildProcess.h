// Further processes for a test: the running program is started again and plays a role.
//
//     const ChildRole kWriter("writer", [](const Arguments& arguments) { ...; return 0; });
//     ChildProcess child(kWriter, {path});
//     EXPECT_EQ(child.Wait(), 0);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Testing {

using Arguments = std::vector<std::string>;

// Defined at namespace scope, so that it is known when main begins.
class ChildRole {
public:
    using Body = int (*)(const Arguments&);

    ChildRole(std::string name, Body body);
    const std::string& Name() const { return m_name; }

    // For main: the role's exit code when this process was started to play one.
    static std::optional<int> RunIfRequested(int argc, char** argv);

private:
    std::string m_name;
};

class ChildProcess {
public:
    // No argument holds a double quote or ends in a backslash.
    ChildProcess(const ChildRole& role, const Arguments& arguments);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Kill(); }

    // The exit code; not 0 after a crash.
    int Wait();
    // Ends the process wherever it is, and returns once it is gone.
    void Kill();

private:
    intptr_t m_process = 0;
    std::optional<int> m_exitCode;
};

}  // namespace Testing
