/*
 * Repeats work and reduces its figures to the median, so that a few outliers do not move the
 * result, while Require turns a failure into an exception.
 */
#include "bench/Measure.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace Bench {
namespace {

// Needs at least one value. Of five it gives the third smallest.
double Middle(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

}  // namespace

double Median(int runs, const Run& run) {
    std::vector<double> values(runs);
    std::ranges::generate(values, run);
    return Middle(values);
}

Figures Compare(int runs, const Run& ours, const Run& reference) {
    std::vector<double> ourValues, referenceValues;
    for (int i = 0; i < runs; ++i) {
        // Three runs go: ours, reference; reference, ours; ours, reference.
        if (i % 2 == 0) ourValues.push_back(ours());
        referenceValues.push_back(reference());
        if (i % 2 != 0) ourValues.push_back(ours());
    }
    return {Middle(ourValues), Middle(referenceValues)};
}

void Require(bool condition, const char* what) {
    if (!condition) throw std::runtime_error(std::string("failed to ") + what);
}

}  // namespace Bench
