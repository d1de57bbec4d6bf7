// Timing, and the medians of several runs.
#pragma once

#include <chrono>
#include <functional>

namespace Bench {

// In seconds or bytes. A reference of 0 stands for none.
struct Figures {
    double ours = 0;
    double reference = 0;
};

class Stopwatch {
public:
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

double SecondsFor(const auto& work) {
    const Stopwatch watch;
    work();
    return watch.Seconds();
}

// Does the work once and gives its figure.
using Run = std::function<double()>;

// `runs` is odd in both.
double Median(int runs, const Run& run);
// The two take turns, and turns at going first, so that neither gains from a change in the machine's load or from
// what the other has left in a cache.
Figures Compare(int runs, const Run& ours, const Run& reference);

// Throws unless the condition holds: work that fails is often fast.
void Require(bool condition, const char* what);

}  // namespace Bench
