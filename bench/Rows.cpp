/*
 * Lists every row with its unit, its goal and the function that measures it. The bench walks this
 * list in order to select, measure and print, so the order here is that of the table. A row whose
 * function is null yields no figures: it is left out of the recorded file, and its cells stay
 * empty.
 */
#include "bench/Rows.h"

#include "bench/Fixtures.h"

namespace Bench {

namespace {

// For the rows of many files, which would take long under an emulator and have no goal there.
constexpr auto NativeOnly(Figures (*measure)()) -> Figures (*)() {
    // Null is what makes Measure give no figures for the row.
    return kIsWindows ? nullptr : measure;
}

}  // namespace

// docs/performance.md says in words what each row compares.
std::span<const Row> Rows() {
    using enum Unit;
    // Static, because the span that is returned refers to it. A limit is read by the kind of its
    // goal: 1.25 as a ratio allows a quarter more than the reference, 0.05 as a share is 5%, and
    // 0.05 as kAtMost in seconds is 50 ms. The 100 of index-memory is in bytes for each file.
    static constexpr Row kRows[] = {
        {"read", kSeconds, {Goal::kRatioAtMost, 1.25}, ReadSmallFiles},
        {"read-shared", kSeconds, {Goal::kRatioAtMost, 1.25}, ReadSharedSmallFiles},
        {"open-lzo", kSeconds, {Goal::kRatioAtMost, 1.2}, OpenLzoFile},
        {"open-lzma", kSeconds, {Goal::kRatioAtMost, 1.2}, OpenLzmaFile},
        {"open-snappy", kSeconds, {Goal::kRatioAtMost, 1.2}, OpenSnappyFile},
        {"start", kSeconds, {Goal::kRatioAtMost, 1.45}, StartOverManyEntries},
        {"index-memory", kBytes, {Goal::kAtMost, 100}, IndexMemory},
        {"create", kSeconds, {Goal::kRatioAtMost, 1.3}, CreatePackage},
        {"download", kSeconds, {Goal::kSpeedUpAtLeast, 4}, DownloadLargeFile},
        {"background", kSeconds, {Goal::kRatioAtMost, 1.5}, UpdateManyFiles},
        {"scan-missing", kSeconds, {Goal::kRatioAtMost, 1.5}, NativeOnly(UpdateWithOneMissing)},
        {"idle-task", kSeconds, {Goal::kRatioAtMost, 1.5}, NativeOnly(UpdateByIdleTask)},
        {"group-members", kSeconds, {Goal::kRatioAtMost, 1.5}, NativeOnly(UpdateGroupMembers)},
        {"update-group", kSeconds, {Goal::kRatioAtMost, 1.5}, NativeOnly(UpdateByRequests)},
        {"cpu-retrying", kSeconds, {Goal::kShareAtMost, 0.05}, NativeOnly(ProcessorTimeWhileRetrying)},
        {"slowest-call", kSeconds, {Goal::kAtMost, 0.05}, NativeOnly(SlowestCallDuringIdleTask)},
        {"peak-memory", kBytes, {Goal::kRatioAtMost, 2.2}, PeakMemoryOfUpdate},
        {"cpu-idle", kSeconds, {Goal::kShareAtMost, 0.15}, ProcessorTimeWhenIdle},
        {"cpu-waiting", kSeconds, {Goal::kShareAtMost, 0.15}, ProcessorTimeWhenUnanswered},
        {"release", kSeconds, {Goal::kAtMost, 0.1}, ReleaseDuringDownload},
        {"launch", kSeconds, {Goal::kRatioAtMost, 1.8}, LaunchCurrentGame, true},
    };
    return kRows;
}

}  // namespace Bench
