#include "filesystem/update/net/UpdateServer.h"

#include <map>

#include "tests/filesystem/update/net/NetworkFixture.h"
#include "tests/support/TestUpdateServer.h"

namespace Testing {
namespace {

using namespace std::literals;
using FileSystem::UpdateServer;
using Status = UpdateServer::Status;
using testing::FieldsAre;

// For "game": version 0x10203, size 500, third value 9, and the URLs "a/" and, preferred, "b/".
const std::string kReply =
    "\x25\0\6\0"
    "\3\2\1\0\xF4\1\0\0\x09\0\0\0"
    "\1\2\4\0game\0"
    "\0\2\0a/\0"
    "\1\2\0b/\0"s;

std::string ReplyWith(size_t position, std::string_view bytes) {
    return std::string(kReply).replace(position, bytes.size(), bytes);
}

class UpdateServerTest : public testing::Test, protected TestHost {
protected:
    void Begin(uint32_t port, const char* host = "127.0.0.1", const std::string& product = "game") {
        server.emplace(owner);
        ASSERT_TRUE(server->Configure(host, port, product.c_str()) && server->Start());
    }

    bool HasFinished() const { return server->GetResult().status != Status::kUnfinished; }

    Status Outcome() const {
        EXPECT_TRUE(WaitUntil([&] { return HasFinished(); }));
        return server->GetResult().status;
    }

    void Learn(std::vector<UpdateAnswer::BaseUrl> baseUrls) {
        const TestUpdateServer peer({.baseUrls = std::move(baseUrls)});
        Begin(peer.Port());
        ASSERT_EQ(Outcome(), Status::kSucceeded);
    }

    std::string List() {
        FileSystem::String<1024> list(allocator);
        server->GetBaseUrlList(list, true);
        return list.Text();
    }

    // How often, in percent, each list is drawn.
    std::map<std::string, double> Shares() {
        constexpr int kDraws = 10'000;
        std::map<std::string, double> shares;
        for (int draw = 0; draw < kDraws; ++draw) shares[List()] += 100.0 / kDraws;
        return shares;
    }

    static auto Share(const char* list, double percent) { return testing::Pair(list, testing::DoubleNear(percent, 4)); }

    std::optional<UpdateServer> server;
};

TEST_F(UpdateServerTest, SpeaksTheWireFormatEvenByteByByte) {
    const ScriptedServer peer([](Peer& client) {
        EXPECT_EQ(client.Receive(11), "\x0B\0\6\0\4\0game\0"s);
        client.SendInPieces(kReply, 1);
    });
    Begin(peer.Port(), "localhost");
    Outcome();
    server->Stop();
    EXPECT_THAT(server->GetResult(), FieldsAre(Status::kSucceeded, 0x10203u, 500u, 9u));
    EXPECT_EQ(List(), "b/;a/;");
    EXPECT_TRUE(server->HasUsableUrl());
    EXPECT_THAT(log.Lines(), testing::ElementsAre("0: Connect to update server \"localhost, " +
                                                  std::to_string(peer.Port()) + "\"..."));
}

TEST_F(UpdateServerTest, AMalformedReplyFailsTheQuery) {
    const std::pair<const char*, std::string> kCases[] = {
        {"a cut header", kReply.substr(0, 19)},
        {"a cut body", kReply.substr(0, 36)},
        {"no body", ReplyWith(0, "\x14")},
        {"a total below the header", ReplyWith(0, "\3")},
        {"a body shorter than the name", ReplyWith(0, "\x17")},
        {"a last terminator beyond the body", ReplyWith(0, "\x24")},
        {"another type", ReplyWith(2, "\7")},
        {"no flag", ReplyWith(16, "\0"sv)},
        {"no URLs", ReplyWith(17, "\0"sv)},
        {"more URLs than there are", ReplyWith(17, "\3")},
        {"a name length beyond the body", ReplyWith(18, "\xFF\xFF")},
        {"a name length within the name", ReplyWith(18, "\3")},
        {"another product", ReplyWith(20, "G")},
        {"a longer product", ReplyWith(24, "s")},
        {"a URL length beyond the body", ReplyWith(32, "\xFF\xFF")},
        {"an empty URL", ReplyWith(34, "\0"sv)},
    };
    for (const auto& fault : kCases) {
        const ScriptedServer peer([&](Peer& client) { ReceiveUpdateQuery(client) && client.Send(fault.second); });
        Begin(peer.Port());
        Outcome();
        EXPECT_THAT(server->GetResult(), FieldsAre(Status::kFailed, 0u, 0u, 0u)) << fault.first;
    }
    EXPECT_EQ(List(), "a/;") << "the entries before the last fault";
}

TEST_F(UpdateServerTest, ANameThatTheLengthFieldsCannotHoldIsNotSent) {
    TestUpdateServer peer;
    peer.SetSilent(true);
    Begin(peer.Port(), peer.Host(), std::string(65'529, 'p'));
    EXPECT_EQ(Outcome(), Status::kFailed);

    Begin(peer.Port(), peer.Host(), std::string(65'528, 'p'));
    ASSERT_TRUE(WaitUntil([&] { return peer.Queries() == 1; }));
    EXPECT_EQ(peer.LastProduct().size(), 65'528u);
}

TEST_F(UpdateServerTest, AnUnreachableServerFailsTheQuery) {
    const Listener refusing;
    const TestUpdateServer peer({.baseUrls = {{"a/"}}});
    const std::pair<const char*, uint32_t> kAddresses[] = {
        {"127.0.0.1", refusing.Port()}, {nullptr, peer.Port()}, {"127.0.0.1", peer.Port() + 0x10000u}};
    for (const auto& [host, port] : kAddresses) {
        Begin(port, host);
        EXPECT_EQ(Outcome(), Status::kFailed);
        EXPECT_TRUE(
            log.Has("2: Connect to update server \""s + server->Host() + ", " + std::to_string(port) + "\" failed."));
    }
}

TEST_F(UpdateServerTest, SilenceEndsWithATimeOutOrAStop) {
    TestUpdateServer peer({.version = 1, .baseUrls = {{"old/"}}});
    Begin(peer.Port());
    ASSERT_EQ(Outcome(), Status::kSucceeded);

    peer.SetSilent(true);
    server->Start();
    ASSERT_TRUE(WaitUntil([&] { return peer.Queries() == 2; }));
    server->Stop();
    EXPECT_THAT(server->GetResult(), FieldsAre(Status::kUnfinished, 0u, 0u, 0u));
    EXPECT_FALSE(server->HasUsableUrl());

    const uint64_t start = FileSystem::Clock::Now();
    server->Start();
    ASSERT_TRUE(WaitUntil([&] { return peer.Queries() == 3; }));
    EXPECT_GE(HurryUntil(start, [&] { return HasFinished(); }), 30'000u);
    EXPECT_EQ(Outcome(), Status::kFailed);
}

TEST_F(UpdateServerTest, AStopDuringTheConnectFailsIt) {
    const DeafPort deaf;
    // Were the time-outs waited out, ten of them would count as a hang.
    size_t rounds = 0;
    EXPECT_TRUE(WaitUntil([&] {
        ++rounds;
        Begin(deaf.Port());
        EXPECT_TRUE(WaitUntil([&] { return log.Count("\"...") == rounds; }));
        server->Stop();
        EXPECT_EQ(server->GetResult().status, Status::kFailed);
        return rounds == 10;
    }));
    EXPECT_EQ(log.Count("\" failed."), rounds);
}

TEST_F(UpdateServerTest, TheFirstUrlIsDrawnByWeightAmongThePreferred) {
    Learn({{"A"}, {"B", true}, {"C", true}, {"D"}});
    EXPECT_THAT(Shares(), testing::ElementsAre(Share("B;C;A;D;", 50), Share("C;B;A;D;", 50)));

    // B's weight becomes 0.42 and C's 0.8.
    server->ReportResult("B", 0, false, false);
    server->ReportResult("C", 262'144, true, false);
    EXPECT_THAT(Shares(), testing::ElementsAre(Share("B;C;A;D;", 34.4), Share("C;B;A;D;", 65.6)));
}

TEST_F(UpdateServerTest, AReportMovesAUrlOnePlaceWithinItsKind) {
    Learn({{"P", true}, {"A"}, {"B"}, {"C"}});
    const std::tuple<const char*, float, bool, const char*> kReports[] = {
        {"C", 1000, true, "P;A;B;C;"},  // too slow to gain
        {"C", 1e6, true, "P;A;C;B;"},  {"C", 1e6, true, "P;C;A;B;"}, {"C", 1e6, true, "P;C;A;B;"},
        {"P", 0, false, "P;C;A;B;"},   {"A", 0, false, "P;C;B;A;"},  {"unknown", 0, false, "P;C;B;A;"},
    };
    for (const auto& [url, rate, ok, list] : kReports) {
        EXPECT_TRUE(server->ReportResult(url, rate, ok, false));
        EXPECT_EQ(List(), list) << url;
    }
    EXPECT_FALSE(server->ReportResult(nullptr, 0, false, false));
}

TEST_F(UpdateServerTest, AFailedAllocationFailsTheQuery) {
    const TestUpdateServer peer({.baseUrls = {{"a/"}, {std::string(200, 'b')}}});
    for (uint64_t n = 1; n == 1 || allocator.HasFailed(); ++n) {
        allocator.FailRequest(n);
        Begin(peer.Port());
        const Status status = Outcome();
        EXPECT_EQ(status, allocator.HasFailed() ? Status::kFailed : Status::kSucceeded) << n;
    }
}

}  // namespace
}  // namespace Testing
