/*
 * Plays a child role if one was requested, before GoogleMock sees the arguments; otherwise runs
 * the tests.
 */
#include <gmock/gmock.h>

#include "tests/support/ChildProcess.h"

int main(int argc, char** argv) {
    if (const std::optional<int> exitCode = Testing::ChildRole::RunIfRequested(argc, argv)) return *exitCode;
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
