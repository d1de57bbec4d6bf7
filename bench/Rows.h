// What is measured, against what, and with which goal.
#pragma once

#include <span>
#include <string_view>

#include "bench/Measure.h"

namespace Bench {

enum class Unit { kSeconds, kBytes };

struct Goal {
    enum Kind {
        kRatioAtMost,     // ours over the reference
        kShareAtMost,     // the same, shown as a percentage
        kSpeedUpAtLeast,  // the reference over ours
        kAtMost,          // ours itself
    };

    Kind kind;
    double limit;
};

struct Row {
    std::string_view name;
    Unit unit;
    Goal goal;
    Figures (*measure)();  // null in a build that cannot
    // The goal holds for the Windows build, and not for the native one.
    bool isWindowsOnly = false;
};

std::span<const Row> Rows();

// Storage.cpp
Figures ReadSmallFiles();
Figures ReadSharedSmallFiles();
Figures OpenLzoFile();
Figures OpenLzmaFile();
Figures OpenSnappyFile();
Figures StartOverManyEntries();
Figures IndexMemory();
Figures CreatePackage();

// Updates.cpp
Figures DownloadLargeFile();
Figures UpdateManyFiles();
Figures UpdateWithOneMissing();
Figures ProcessorTimeWhileRetrying();
Figures UpdateByIdleTask();
Figures SlowestCallDuringIdleTask();
Figures UpdateGroupMembers();
Figures UpdateByRequests();
Figures PeakMemoryOfUpdate();
Figures ProcessorTimeWhenIdle();
Figures ProcessorTimeWhenUnanswered();
Figures ReleaseDuringDownload();

// Launch.cpp
#ifdef _WIN32
Figures LaunchCurrentGame();
#else
inline constexpr std::nullptr_t LaunchCurrentGame = nullptr;
#endif

}  // namespace Bench
