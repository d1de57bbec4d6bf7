// What the tests of the network share.
#pragma once

#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "filesystem/platform/Clock.h"
#include "filesystem/update/net/HttpDownloader.h"
#include "tests/support/Files.h"
#include "tests/support/Loopback.h"
#include "tests/support/TestHost.h"

namespace Testing {

// A port on which connects hang, because its queue of callers is full and nobody accepts them.
class DeafPort {
public:
    DeafPort() {
        m_listener.Listen(1);
        for (auto& caller : m_callers) caller.BeginConnect({127, 0, 0, 1}, Port());
    }

    uint16_t Port() const { return m_listener.Port(); }

private:
    FileSystem::Platform::SocketLibrary m_sockets;
    Listener m_listener;
    std::array<FileSystem::Platform::Socket, 16> m_callers;
};

// Lets the file system's clock race until the condition holds, and gives the time that has passed since `start`. The
// clock moves on by `step` milliseconds at each look, about one a millisecond.
inline uint64_t HurryUntil(uint64_t start, const std::function<bool()>& condition, uint32_t step = 500) {
    EXPECT_TRUE(WaitUntil([&] {
        FileSystem::Clock::Advance(step);
        return condition();
    }));
    return FileSystem::Clock::Now() - start;
}

// A running downloader, with the test as its source of base URLs and as its handler.
class DownloaderTest : public testing::Test,
                       protected TestHost,
                       private FileSystem::IBaseUrlSource,
                       private FileSystem::IDownloadEventHandler {
protected:
    static constexpr bool kNoRange = true;

    DownloaderTest() { Renew(); }

    void Renew() { EXPECT_TRUE(downloader.emplace(owner, static_cast<IBaseUrlSource&>(*this)).Start()); }

    void TearDown() override {
        downloader.reset();
        if (HasFailure()) std::cout << log.Text().substr(0, 20'000);
    }

    bool Begin(uint32_t first, uint32_t count, bool noRange = false, const char* name = "f.pak") {
        received.clear();
        sizesShown.clear();
        m_finishes = 0;
        return downloader->StartTask(*this, name, first, count, noRange);
    }

    bool HasFinished() const { return m_finishes > 0; }

    // What OnFinish was told.
    bool Outcome() {
        EXPECT_TRUE(WaitUntil([&] { return HasFinished(); }));
        downloader->CancelTask();
        EXPECT_EQ(m_finishes, 1);
        return m_ok;
    }

    // Whether a task succeeds with exactly that part of `content`.
    testing::AssertionResult Fetches(uint32_t first, uint32_t count, bool noRange = false, const char* name = "f.pak") {
        if (!Begin(first, count, noRange, name) || !Outcome()) return testing::AssertionFailure() << "the task failed";
        if (received != content.substr(first, count)) return testing::AssertionFailure() << "wrong bytes";
        return testing::AssertionSuccess();
    }

    bool Logs(std::string_view part, size_t times = 1) {
        return WaitUntil([&] { return log.Count(part) >= times; });
    }

    const std::string content = RandomContent(200'000);
    std::optional<FileSystem::HttpDownloader> downloader;
    std::string baseUrls;
    // These belong to the worker while a task runs.
    std::string received;
    std::function<bool()> takesData = [] { return true; };
    std::vector<uint64_t> sizesShown;
    std::function<bool(uint64_t)> takesSize = [](uint64_t) { return true; };

private:
    bool GetBaseUrlList(FileSystem::StringBase& list, bool /*usableOnly*/) override { return list.Assign(baseUrls); }

    bool OnData(FileSystem::Bytes data) override {
        EXPECT_THAT(data.size(), testing::AllOf(testing::Ge(1u), testing::Le(4096u)));
        if (!takesData()) return false;
        received += FileSystem::AsText(data);
        return true;
    }

    bool OnFileSize(uint64_t size) override {
        sizesShown.push_back(size);
        return takesSize(size);
    }

    bool OnSpeed(const char*, float, bool, bool) override { return false; }

    void OnFinish(bool ok) override {
        m_ok = ok;
        ++m_finishes;
    }

    std::atomic<bool> m_ok = false;
    std::atomic<int> m_finishes = 0;
};

}  // namespace Testing
