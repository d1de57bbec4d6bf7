/*
 * Judges results against their goals and prints them as a Markdown table. Each result becomes a
 * line of text cells, and printing waits until all lines exist, because the widest cell sets the
 * width of its column. The verdict and the ratio shown both come from Score.
 */
#include "bench/Table.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace Bench {
namespace {

using Cells = std::vector<std::string>;

std::string Number(double value, const char* suffix) {
    char text[32];
    // Keeps about three digits: 1.234 becomes 1.23, 12.34 becomes 12.3 and 123.4 becomes 123.
    std::snprintf(text, sizeof text, "%.*f%s", value < 10 ? 2 : value < 100 ? 1 : 0, value, suffix);
    return text;
}

std::string Quantity(double value, Unit unit) {
    constexpr double kMiB = 1 << 20;
    if (unit == Unit::kBytes) return value < kMiB ? Number(value, " B") : Number(value / kMiB, " MiB");
    // Picks the unit by size, so 0.00025 s is shown as 250 us.
    if (value < 1e-6) return Number(value * 1e9, " ns");
    if (value < 1e-3) return Number(value * 1e6, " us");
    return value < 1 ? Number(value * 1e3, " ms") : Number(value, " s");
}

// The number that a goal's limit is compared with.
double Score(const Figures& figures, Goal::Kind kind) {
    // The one kind that needs no reference.
    if (kind == Goal::kAtMost) return figures.ours;
    return kind == Goal::kSpeedUpAtLeast ? figures.reference / figures.ours : figures.ours / figures.reference;
}

std::string ScoreText(double score, const Row& row) {
    if (row.goal.kind == Goal::kAtMost) return Quantity(score, row.unit);
    if (row.goal.kind == Goal::kShareAtMost) return Number(score * 100, "%");
    return Number(score, row.goal.kind == Goal::kSpeedUpAtLeast ? "x faster" : "x");
}

// Ours, the reference and their ratio.
void AppendFigures(Cells& cells, const std::optional<Figures>& figures, const Row& row) {
    // Without a reference the ratio stays empty, even for a kAtMost goal, whose verdict needs only
    // our figure.
    const bool hasReference = figures && figures->reference > 0;
    cells.push_back(figures ? Quantity(figures->ours, row.unit) : "");
    cells.push_back(hasReference ? Quantity(figures->reference, row.unit) : "");
    cells.push_back(hasReference ? ScoreText(Score(*figures, row.goal.kind), row) : "");
}

Cells CellsOf(const Result& result) {
    const Row& row = result.row;
    Cells cells = {std::string(row.name)};
    AppendFigures(cells, result.native, row);
    // The limit is formatted like the score, as in "<= 1.25x", "<= 5.00%" or "<= 100 B".
    cells.push_back((row.goal.kind == Goal::kSpeedUpAtLeast ? ">= " : "<= ") + ScoreText(row.goal.limit, row));
    cells.push_back(result.MeetsGoal() ? "yes" : "NO");
    AppendFigures(cells, result.windows, row);
    return cells;
}

void PrintLine(const Cells& cells, const std::vector<size_t>& widths, char filler) {
    std::string line = "|";
    for (size_t i = 0; i < cells.size(); ++i) {
        // Each cell has one filler in front and at least one behind, so an empty cell fills the
        // width of its column plus two.
        line += filler + cells[i] + std::string(widths[i] - cells[i].size() + 1, filler) + '|';
    }
    std::puts(line.c_str());
}

}  // namespace

bool Result::MeetsGoal() const {
    const std::optional<Figures>& figures = row.isWindowsOnly ? windows : native;
    if (!figures) return false;
    // With a reference of 0, a positive figure of ours scores infinity as a ratio and 0 as a
    // speed-up, and so misses either goal.
    const double score = Score(*figures, row.goal.kind);
    return row.goal.kind == Goal::kSpeedUpAtLeast ? score >= row.goal.limit : score <= row.goal.limit;
}

void PrintTable(std::span<const Result> results) {
    // The order must match that in which CellsOf adds its cells.
    std::vector<Cells> lines = {{"row", "ours", "reference", "ratio", "goal", "met", "Windows", "reference", "ratio"}};
    for (const Result& result : results) lines.push_back(CellsOf(result));

    std::vector<size_t> widths(lines.front().size());
    for (const Cells& cells : lines) {
        for (size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], cells[i].size());
    }
    PrintLine(lines.front(), widths, ' ');
    // Empty cells filled with dashes make the line that Markdown wants below the header.
    PrintLine(Cells(widths.size()), widths, '-');
    for (const Cells& cells : std::span(lines).subspan(1)) PrintLine(cells, widths, ' ');
}

}  // namespace Bench
