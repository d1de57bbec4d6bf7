/*
 * Checks the log's length limit and locking, and the start, wait and restart of a thread. Sinks
 * and workers count in plain integers, which are read after the threads that write them have
 * ended.
 */
#include <gmock/gmock.h>

#include <atomic>

#include "filesystem/support/LogManager.h"
#include "filesystem/support/Thread.h"
#include "tests/support/TestHost.h"

namespace FileSystem {
namespace {

using namespace Testing;

TEST(LogManager, DropsALongMessageWholeAndIsSilentWithoutASink) {
    TestHost host;
    const std::string longest(LogManager::kMaxMessageLength, 'x');
    EXPECT_TRUE(host.logManager.Log(kLogWarning, "%s", longest.c_str()));
    // The added '!' exceeds the limit by one, and the sink gets nothing of the line, not even a
    // shortened one.
    EXPECT_FALSE(host.logManager.Log(kLogWarning, "%s!", longest.c_str()));
    EXPECT_TRUE(host.logManager.Log(kLogError, "%016llx.pak", FileId{0xABC00000001}));
    host.logManager.SetSink(nullptr);
    EXPECT_FALSE(host.logManager.Log(kLogError, "unheard"));
    EXPECT_THAT(host.log.Lines(), testing::ElementsAre("1: " + longest, "2: 00000abc00000001.pak"));
}

TEST(LogManager, NeverEntersTheSinkTwiceAtOnce) {
    static constexpr int kLinesPerThread = 20000;
    struct UnguardedSink : ILogSystem {
        void Write(int, const char*) override { ++lines; }
        // A plain int loses counts if two threads are in Write together, so the exact total of
        // 40000 shows that the calls took turns.
        int lines = 0;
    } sink;
    LogManager log;
    log.SetSink(&sink);
    const auto chatter = [](void* manager) {
        for (int i = 0; i < kLinesPerThread; ++i) static_cast<LogManager*>(manager)->Log(kLogInformation, "%d", i);
    };
    {
        Thread threads[2];
        for (Thread& thread : threads) ASSERT_TRUE(thread.Start(chatter, &log));
    }
    EXPECT_EQ(sink.lines, 2 * kLinesPerThread);
}

TEST(Thread, RunsOneWorkerAtATimeAndWakesItBySignal) {
    struct Worker {
        void Run() {
            while (!stop) wake.Wait(UINT32_MAX / 2);
            ++runs;
        }
        std::atomic<bool> stop = false;
        Signal wake;
        int runs = 0;
    } worker;

    Thread thread;
    thread.Wait();
    ASSERT_TRUE(thread.Start<&Worker::Run>(worker));
    // The first worker is still in its loop, since stop is false, so a second start is refused.
    EXPECT_FALSE(thread.Start<&Worker::Run>(worker));
    // Set before the signal: a worker that woke and still saw false would wait again.
    worker.stop = true;
    worker.wake.Notify();
    thread.Wait();
    EXPECT_EQ(worker.runs, 1);

    // Stop is still true, so this run ends without a signal.
    ASSERT_TRUE(thread.Start<&Worker::Run>(worker));
    thread.Wait();
    EXPECT_EQ(worker.runs, 2);
}

}  // namespace
}  // namespace FileSystem
