// bench FIGURES [ROW...]
//
// The Windows build runs first and leaves its figures in the file FIGURES. The native build then measures, prints the
// table of both, and exits with 1 when a goal is missed. ROW is a row's name or the beginning of some.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Fixtures.h"
#include "bench/Table.h"

namespace Bench {
namespace {

using Names = std::vector<std::string>;

// Without names every row is selected. A name selects all rows that begin with it: "open" gives
// the three open rows, and "read" gives read-shared as well.
bool IsSelected(const Row& row, const Names& wanted) {
    return wanted.empty() || std::ranges::any_of(wanted, [&](const auto& name) { return row.name.starts_with(name); });
}

// Every known name has a space in front, so the search matches at the start of a name only:
// "open-l" is found, "lzo" is not. This runs before anything is measured.
void CheckNames(const Names& wanted) {
    std::string known;
    for (const Row& row : Rows()) (known += ' ') += row.name;
    for (const std::string& name : wanted) {
        if (known.find(' ' + name) == known.npos) throw std::runtime_error("no row '" + name + "' among" + known);
    }
}

std::optional<Figures> Measure(const Row& row) {
    if (!row.measure) return std::nullopt;
    // Progress goes to stderr, which leaves stdout to the table.
    std::fprintf(stderr, "%s", std::string(row.name).c_str());
    const Stopwatch watch;
    const Figures figures = row.measure();
    std::fprintf(stderr, " (%.0f s)\n", watch.Seconds());
    return figures;
}

int Record(const std::string& path, const Names& wanted) {
    std::ofstream file(path);
    for (const Row& row : Rows()) {
        if (!IsSelected(row, wanted)) continue;
        if (const std::optional<Figures> figures = Measure(row)) {
            // std::endl flushes after each row, so the figures so far are in the file even if a
            // later row throws.
            file << row.name << ' ' << figures->ours << ' ' << figures->reference << std::endl;
        }
    }
    Require(file.good(), "write the figures");
    return 0;
}

// A missing file or row gives no figures rather than an error. The table then has empty cells, and
// a row that is judged by its Windows figures misses its goal.
std::optional<Figures> Recorded(const std::string& path, const Row& row) {
    std::ifstream file(path);
    std::string name;
    for (Figures figures; file >> name >> figures.ours >> figures.reference;) {
        if (name == row.name) return figures;
    }
    return std::nullopt;
}

int Report(const std::string& path, const Names& wanted) {
    std::vector<Result> results;
    for (const Row& row : Rows()) {
        // The result keeps a reference to the row, which stays valid because the rows are static.
        if (IsSelected(row, wanted)) results.push_back({row, Measure(row), Recorded(path, row)});
    }
    PrintTable(results);
    return std::ranges::all_of(results, &Result::MeetsGoal) ? 0 : 1;
}

}  // namespace
}  // namespace Bench

int main(int argc, char** argv) try {
    if (argc < 2) throw std::runtime_error("usage: bench FIGURES [ROW...]");
    const Bench::Names wanted(argv + 2, argv + argc);
    Bench::CheckNames(wanted);
    return Bench::kIsWindows ? Bench::Record(argv[1], wanted) : Bench::Report(argv[1], wanted);
} catch (const std::exception& error) {
    // The line break comes first because the name of a row in progress may still stand on an
    // unfinished line.
    std::fprintf(stderr, "\nbench: %s\n", error.what());
    return 2;
}
