#include "bench/Rows.h"

namespace Bench {

// docs/performance.md says in words what each row compares.
std::span<const Row> Rows() {
    using enum Unit;
    static constexpr Row kRows[] = {
        {"read", kSeconds, {Goal::kRatioAtMost, 1.3}, ReadSmallFiles},
        {"open-lzo", kSeconds, {Goal::kRatioAtMost, 1.2}, OpenLzoFile},
        {"open-lzma", kSeconds, {Goal::kRatioAtMost, 1.2}, OpenLzmaFile},
        {"open-snappy", kSeconds, {Goal::kRatioAtMost, 1.2}, OpenSnappyFile},
        {"start", kSeconds, {Goal::kRatioAtMost, 1.5}, StartOverManyEntries},
        {"index-memory", kBytes, {Goal::kAtMost, 100}, IndexMemory},
        {"create", kSeconds, {Goal::kRatioAtMost, 1.3}, CreatePackage},
        {"download", kSeconds, {Goal::kSpeedUpAtLeast, 4}, DownloadLargeFile},
        {"background", kSeconds, {Goal::kRatioAtMost, 1.5}, UpdateManyFiles},
        {"peak-memory", kBytes, {Goal::kRatioAtMost, 2.2}, PeakMemoryOfUpdate},
        {"cpu-idle", kSeconds, {Goal::kShareAtMost, 0.15}, ProcessorTimeWhenIdle},
        {"cpu-waiting", kSeconds, {Goal::kShareAtMost, 0.15}, ProcessorTimeWhenUnanswered},
        {"release", kSeconds, {Goal::kAtMost, 0.1}, ReleaseDuringDownload},
        {"launch", kSeconds, {Goal::kRatioAtMost, 2}, LaunchCurrentGame, true},
    };
    return kRows;
}

}  // namespace Bench
