// The table of results, in Markdown.
#pragma once

#include <optional>
#include <span>

#include "bench/Rows.h"

namespace Bench {

struct Result {
    // A row without the figures that its goal is about does not meet it.
    bool MeetsGoal() const;

    const Row& row;
    std::optional<Figures> native;
    std::optional<Figures> windows;
};

void PrintTable(std::span<const Result> results);

}  // namespace Bench
