// The HTTP client against servers that misbehave.
#include <map>
#include <mutex>

#include "tests/filesystem/update/net/NetworkFixture.h"
#include "tests/support/ScriptedServer.h"

namespace Testing {
namespace {

namespace Clock = FileSystem::Clock;
using testing::AllOf;
using testing::Each;
using testing::ElementsAre;
using testing::Ge;
using testing::HasSubstr;
using testing::Lt;
using testing::Not;
using testing::StartsWith;

// What a server does on one request.
struct Turn {
    // kServeOn leaves the connection open for the next request, and kClose ends it once the reply
    // is out.
    enum class Then { kServeOn, kClose };

    // Neither constructor is explicit, so a list of turns can be written as plain strings.
    Turn(std::string bytes, Then next = Then::kServeOn) : reply(std::move(bytes)), then(next) {}
    // Needed for literals: going from a literal to std::string and on to Turn would take two
    // user-defined conversions, and the language applies just one implicitly.
    Turn(const char* bytes) : reply(bytes) {}

    // A byte of this is sent each time that the clock has moved on by this much: well within the receive time-out.
    static constexpr uint32_t kDripMilliseconds = 10'000;

    // Sent in one go. An empty reply without dripped bytes makes the server fall silent while the
    // connection stays open.
    std::string reply;
    Then then = Then::kServeOn;
    std::string dripped;  // after the reply
};

Turn Closing(std::string reply) {
    return {std::move(reply), Turn::Then::kClose};
}

// `atOnce` may be empty, and then even the header comes drop by drop.
Turn Dripping(std::string atOnce, std::string dripped) {
    Turn turn(std::move(atOnce));
    turn.dripped = std::move(dripped);
    return turn;
}

// Takes its turns in order, whatever the connection, and repeats the last for ever.
class ReplayingServer {
public:
    // Needs at least one turn, since TurnFor picks an index by subtracting 1 from the smaller of
    // two counts.
    explicit ReplayingServer(std::vector<Turn> turns) : m_turns(std::move(turns)) {}

    // Gives access to the server's address and connection counts as `server->Url()`, while
    // `server.Requests()` reads the list kept here.
    const ScriptedServer* operator->() const { return &m_server; }

    // Returns a copy made under the lock, because requests may still arrive while the test looks
    // at them.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(m_lock);
        return m_requests;
    }

private:
    // Handles one connection until the client ends it or a turn says to close. The count of turns
    // is shared by all connections, so a client that reconnects gets the next turn and not the
    // first again.
    void Serve(Peer& peer) {
        while (const std::optional<std::string> request = peer.ReceiveHttpRequest()) {
            // The reference is used after TurnFor has released the lock. That works because
            // m_turns is const and its elements never move.
            const Turn& turn = TurnFor(*request);
            peer.Send(turn.reply);
            peer.Drip(turn.dripped, Turn::kDripMilliseconds);
            if (turn.then == Turn::Then::kClose) return;
        }
    }

    const Turn& TurnFor(const std::string& request) {
        std::lock_guard lock(m_lock);
        // Stored before the turn is chosen, so the first request makes the size 1 and gets index
        // 0. With two turns, a third request gives min(3, 2) - 1 = 1, the last turn again.
        m_requests.push_back(request);
        return m_turns[std::min(m_requests.size(), m_turns.size()) - 1];
    }

    const std::vector<Turn> m_turns;
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests;
    // Declared last so that it starts after the members that Serve uses exist, and is gone before
    // they are destroyed.
    ScriptedServer m_server{[this](Peer& peer) { Serve(peer); }};
};

// Two of these in a row make the client stop sending GET requests and ask with HEAD, which is how
// several tests reach the info queries. The body has exactly the announced two bytes, so the
// connection can be used again.
constexpr const char* kForbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n\r\nno";

// Adds ready-made partial replies to the running downloader. A test scripts one or more servers,
// names them with UseOnly, runs a task and then checks three things: the bytes, the requests that
// the servers saw, and the lines in the client's log. The log grows over the whole test, so loops
// compare counts from before and after a case.
class ScriptedDownloadTest : public DownloaderTest {
protected:
    // Lines in `moreLines` must each end with "\r\n", since the closing blank line is added right
    // after them. PartHeader(5000, 1000) names bytes 5000-5999. The total is "*", so such a reply
    // shows no file size.
    static std::string PartHeader(size_t first, size_t count, const std::string& moreLines = "") {
        return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + '-' +
               std::to_string(first + count - 1) + "/*\r\n" + moreLines + "\r\n";
    }

    std::string Part(size_t first, size_t count) const {
        return PartHeader(first, count) + content.substr(first, count);
    }

    // A reply with the first ten bytes, whose header has that size.
    std::string PartWithHeaderOf(size_t size) const {
        // The inner call already counts the line end that follows the filler, so the header comes
        // out at exactly `size` characters. `size` must not be smaller than that header, or the
        // subtraction would wrap.
        const std::string filler(size - PartHeader(0, 10, "\r\n").size(), 'x');
        return PartHeader(0, 10, filler + "\r\n") + content.substr(0, 10);
    }

    // The downloader forgets the base URL that it used last.
    void UseOnly(const std::string& urls) {
        baseUrls = urls + ';';
        // A task otherwise begins with the base URL used last, even when the new list no longer
        // contains it.
        downloader->MovePast(0);
    }
};

TEST_F(ScriptedDownloadTest, AReplyMayArriveByteByByte) {
    const ScriptedServer server([&](Peer& peer) {
        while (peer.ReceiveHttpRequest()) peer.SendInPieces("HTTP/1.1 200 OK\r\n\r\n" + content.substr(0, 30), 1);
    });
    UseOnly(server.Url());
    // The server sends 30 bytes from the start of the file, so the client has to drop 7 and keep
    // the other 23.
    EXPECT_TRUE(Fetches(7, 23));
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(ScriptedDownloadTest, ABodyThatEndsEarlyIsResumed) {
    const SkippedPauses noWaits;
    // The first reply promises 9000 bytes and closes after 5000, the second brings the count to
    // 6000, and the third adds the missing 3000.
    const ReplayingServer server({
        Closing("HTTP/1.0 200 OK\r\nContent-Length: 9000\r\n\r\n" + content.substr(0, 5000)),
        // Honest about being short, on a connection that stays open.
        Part(5000, 1000),
        Part(6000, 3000),
    });
    UseOnly(server->Url());

    EXPECT_TRUE(Fetches(0, 9000, kNoRange));
    // The first request is a plain HTTP/1.0 one, but the resumed ones need a range. Their end
    // stays open because the task asked for no range.
    EXPECT_THAT(server.Requests(),
                ElementsAre(StartsWith("GET /f.pak HTTP/1.0\r\n"), HasSubstr("Range: bytes=5000-\r\n"),
                            HasSubstr("Range: bytes=6000-\r\n")));
    EXPECT_TRUE(log.Has("2: Fail to get data of " + server->Url() + "f.pak, downloaded size 5000 / 9000."));
    // The second reply is complete by its own header, so the client must see from the count that
    // bytes are missing and not sit waiting for them.
    EXPECT_FALSE(log.Has("time out"));
}

TEST_F(ScriptedDownloadTest, AMalformedReplyCostsARetryAndGivesNoData) {
    const SkippedPauses noWaits;
    // As many bytes as the task wants. If a bad reply were taken for data, the task would finish
    // at once with these in place of the content.
    const std::string junk(10, '?');
    // In the expected log lines "@" stands for the address of the bad server's file, which is
    // known only once that server runs. Ports that cannot be used are not wrapped or replaced by
    // 80: -1 and 65536 are kept and fail to connect, and text that is no number gives 0. The
    // location of 512 characters is one too long and counts as missing, so its 302 is reported as
    // a plain failure.
    const std::pair<Turn, std::string> kCases[] = {
        {Closing(""), "Read the first 4 character of header when get file @ failed, last err 14."},
        {Closing("HTTP/1.1 2"), "Get head of @ failed, HTTP/1.1 2, last err 14"},
        {PartWithHeaderOf(8193), "File header is too long of @, HTTP/1.1 206"},
        {std::string(50'000, '\0'), "File header is too long of @, "},
        {"\r\n\r\n" + junk, "retcode fail @, retcode=-1"},
        {"HTTP/1.1 302 Found\r\n\r\n" + junk, "retcode fail @, retcode=302"},
        {PartHeader(1, 10) + junk, "retcode fail @, retcode=206"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n" + junk, "retcode fail @, retcode=200"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n" + junk, "Fail to get data of @, downloaded size 0 / 10."},
        {"HTTP/1.1 302 Found\r\nLocation: /" + std::string(511, 'l') + "\r\n\r\n", "retcode fail @, retcode=302"},
        {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1\nX:1/f\r\n\r\n", "Connect fail , 80 of file @."},
        {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:-1/f\r\n\r\n", "Connect fail 127.0.0.1, -1 of file @."},
        {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:65536/f\r\n\r\n",
         "Connect fail 127.0.0.1, 65536 of file @."},
        {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:x/f\r\n\r\n", "Connect fail 127.0.0.1, 0 of file @."},
        {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:/f\r\n\r\n", "Connect fail 127.0.0.1, 0 of file @."},
        // No name server would be asked.
        {"HTTP/1.1 302 Found\r\nLocation: http://" + std::string(300, 'h') + "/f\r\n\r\n",
         "Connect fail , 80 of file @."},
    };
    // 8192 characters is the largest header accepted, against the 8193 refused in the table. Every
    // case thus checks the limit from both sides.
    const ReplayingServer good({PartWithHeaderOf(8192)});
    // Copies the pair, because the line is changed below.
    for (auto [turn, line] : kCases) {
        SCOPED_TRACE(line);
        const ReplayingServer bad({turn});
        line.replace(line.find('@'), 1, bad->Url() + "f.pak");
        UseOnly(bad->Url() + ';' + good->Url());
        const size_t retries = log.Count("to retry");

        EXPECT_TRUE(Fetches(0, 10));
        EXPECT_TRUE(log.Has("2: " + line));
        // One retry leads straight to the good server, so the bad one is not tried a second time.
        EXPECT_EQ(log.Count("to retry"), retries + 1);
    }
}

// A download refuses a mirror whose copy is shorter than the file that it wants, and ends the task there.
TEST_F(ScriptedDownloadTest, TheHandlerJudgesTheFileSizeThatAReplyShowsBeforeItsBytes) {
    // The total 92 in the range is what the handler gets to see, although the task wants just ten
    // bytes.
    const ReplayingServer server({"HTTP/1.1 206 P\r\nContent-Range: bytes 0-9/92\r\n\r\n" + content.substr(0, 10)});
    UseOnly(server->Url());
    EXPECT_TRUE(Fetches(0, 10));
    EXPECT_THAT(sizesShown, ElementsAre(92));

    // Refuses the size and cancels the task from within the handler, so that no other attempt
    // follows.
    takesSize = [&](uint64_t) {
        downloader->RequestCancel();
        return false;
    };
    ASSERT_TRUE(Begin(0, 10));
    EXPECT_FALSE(Outcome());
    // The reply carries its ten bytes, but the size is judged before any of them is handed over.
    EXPECT_EQ(received, "");
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(
        log.Has("2: File " + server->Url() + "f.pak has no more than 92 bytes, which the download does not take."));
    EXPECT_FALSE(log.Has("to retry"));
}

TEST_F(ScriptedDownloadTest, AStockWebFrameworkIsAMirrorLikeAnyOther) {
    // What such a framework and its security module send on their defaults, besides the usual lines.
    const std::string lines =
        "Content-Security-Policy: default-src 'self';base-uri 'self';font-src 'self' https: data:;form-action 'self';"
        "frame-ancestors 'self';img-src 'self' data:;object-src 'none';script-src 'self';script-src-attr 'none';"
        "style-src 'self' https: 'unsafe-inline';upgrade-insecure-requests\r\n"
        "Cross-Origin-Opener-Policy: same-origin\r\nCross-Origin-Resource-Policy: same-origin\r\n"
        "Origin-Agent-Cluster: ?1\r\nReferrer-Policy: no-referrer\r\n"
        "Strict-Transport-Security: max-age=15552000; includeSubDomains\r\nX-Content-Type-Options: nosniff\r\n"
        "X-DNS-Prefetch-Control: off\r\nX-Download-Options: noopen\r\nX-Frame-Options: SAMEORIGIN\r\n"
        "X-Permitted-Cross-Domain-Policies: none\r\nX-XSS-Protection: 0\r\nX-Powered-By: Framework\r\n"
        "Accept-Ranges: bytes\r\nCache-Control: public, max-age=0\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n"
        "ETag: W/\"30d40-19ad9a1b5c0\"\r\nContent-Type: application/octet-stream\r\n"
        "Date: Wed, 30 Dec 2026 08:00:00 GMT\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\n";
    // The file lies behind a redirect, given by its path alone, to a signed address as long as any that is followed.
    std::string target = "/signed/f.pak?expires=1798675200&signature=";
    target.resize(511, 's');
    // The return type is spelled out because the branches return a string and a literal, from
    // which one type could not be deduced.
    const auto answer = [&](const std::string& request) -> std::string {
        const std::string path = request.substr(0, request.find(" HTTP/1."));
        if (path == "GET /f.pak") {
            return "HTTP/1.1 302 Found\r\n" + lines + "Location: " + target + "\r\nContent-Length: 5\r\n\r\nFound";
        }
        // A target that arrives shortened or altered gets a 403, so the fetches succeed only if
        // the client repeats it exactly.
        if (path != "GET " + target) return kForbidden;
        const size_t range = request.find("Range: bytes=");
        if (range == request.npos) return "HTTP/1.1 200 OK\r\n" + lines + "Content-Length: 200000\r\n\r\n" + content;
        const size_t first = std::stoul(request.substr(range + 13));
        const size_t count = std::stoul(request.substr(request.find('-', range) + 1)) + 1 - first;
        return PartHeader(first, count, lines) + content.substr(first, count);
    };
    const ScriptedServer server([&](Peer& peer) {
        while (const std::optional<std::string> request = peer.ReceiveHttpRequest()) peer.Send(answer(*request));
    });
    UseOnly(server.Url());

    EXPECT_TRUE(Fetches(0, 10));
    EXPECT_TRUE(Fetches(150'000, 50'000));
    EXPECT_TRUE(Fetches(0, 200'000, kNoRange));
    // Long headers and the redirect must pass without a single line of a failure, which would
    // begin with "2: ".
    EXPECT_THAT(log.Lines(), testing::Each(StartsWith("0: ")));
}

TEST_F(ScriptedDownloadTest, ALocationThatBeginsWithTwoSlashesNamesAnotherHost) {
    const SkippedPauses noWaits;
    const ReplayingServer target({Part(0, 10)});
    const std::string moved = "HTTP/1.1 302 Found\r\nLocation: //" + target->Url().substr(7) + "g.pak\r\n\r\n";
    const ReplayingServer byData({moved});
    // The same redirect, but given in reply to the HEAD request that follows two refused GETs.
    // Both ways of reading a Location must lead to the target.
    const ReplayingServer byInfo({kForbidden, kForbidden, moved});
    for (const ReplayingServer* front : {&byData, &byInfo}) {
        UseOnly((*front)->Url());
        EXPECT_TRUE(Fetches(0, 10));
        EXPECT_THAT(target.Requests(), Each(HasSubstr(" /g.pak HTTP/1.1\r\n")));
        EXPECT_THAT(front->Requests(), Each(HasSubstr(" /f.pak HTTP/1.1\r\n")));
    }
    EXPECT_FALSE(log.Has("to retry"));
}

TEST_F(ScriptedDownloadTest, ARedirectLeadsWhereItsLocationSaysHoweverItIsSpelled) {
    const SkippedPauses noWaits;
    const ReplayingServer target({Part(0, 10)});
    const std::string targetHost = target->Url().substr(7, target->Url().size() - 8);
    const auto moved = [](const std::string& location) {
        return "HTTP/1.1 302 Found\r\nLocation:" + location + "\r\nContent-Length: 0\r\n\r\n";
    };
    // Forms a chain. /f.pak leads to a signed address in /s/, from there a bare name leads to
    // /s/x.pak and not into the query's "b/", and the last step leaves for the target as "/?q=1".
    const std::map<std::string, std::string> answers = {
        {"/f.pak", moved("\t/s/f.pak?sig=b/y")},
        {"/s/f.pak?sig=b/y", moved(" x.pak\t")},
        // No path after the host, and no "/" before the query.
        {"/s/x.pak", moved("\thttp://" + targetHost + "?q=1")},
    };
    std::mutex lock;
    std::vector<std::string> requests;
    const ScriptedServer front([&](Peer& peer) {
        while (const std::optional<std::string> request = peer.ReceiveHttpRequest()) {
            // Takes what stands between "GET " and " HTTP/", including the query.
            const std::string path = request->substr(4, request->find(" HTTP/") - 4);
            const size_t referer = request->find("Referer: ");
            std::lock_guard held(lock);
            requests.push_back(request->substr(0, request->find("\r\n")) + ' ' +
                               request->substr(referer, request->find("\r\n", referer) - referer));
            // A path outside the chain gets a 403, so a location resolved wrongly ends up as a
            // retry in the log.
            peer.Send(answers.contains(path) ? answers.at(path) : kForbidden);
        }
    });
    const std::string frontHost = front.Url().substr(7);
    // Fetched over the same plain connection, but named by its own scheme in every Referer.
    UseOnly("https://" + frontHost);

    EXPECT_TRUE(Fetches(0, 10));
    std::lock_guard held(lock);
    // The Referer names the folder of the address being requested, not of the one that redirected
    // to it: the request for /s/f.pak already has "s/".
    EXPECT_THAT(requests, ElementsAre("GET /f.pak HTTP/1.1 Referer: https://" + frontHost,
                                      "GET /s/f.pak?sig=b/y HTTP/1.1 Referer: https://" + frontHost + "s/",
                                      "GET /s/x.pak HTTP/1.1 Referer: https://" + frontHost + "s/"));
    EXPECT_THAT(target.Requests(), ElementsAre(StartsWith("GET /?q=1 HTTP/1.1\r\n")));
    EXPECT_FALSE(log.Has("to retry"));
}

TEST_F(ScriptedDownloadTest, ABaseUrlThatNamesNoHostIsPassedOver) {
    const SkippedPauses noWaits;
    const ReplayingServer trap({Part(0, 10)});
    const ReplayingServer good({Part(0, 10)});
    const std::string trapPort = std::to_string(trap->Port());
    // With its file's name, each would become an address of the trap.
    const std::pair<std::string, std::string> kCases[] = {
        {"http://", "127.0.0.1:" + trapPort + "/f.pak"},
        {" HTTPS:// ", "127.0.0.1:" + trapPort + "/f.pak"},
        {"http://127.0.0.1:", trapPort + "/f.pak"},
        {"http://127.0.0.1:" + trapPort.substr(0, 1), trapPort.substr(1) + "/f.pak"},
        {"http://?", "127.0.0.1:" + trapPort + "/f.pak"},
        {"ftp://", "127.0.0.1:" + trapPort + "/f.pak"},
    };
    for (const auto& [base, name] : kCases) {
        SCOPED_TRACE(base);
        // The unusable entry stands before and after the good one, so it has to be passed over at
        // the start of the list and must not disturb its end.
        UseOnly(base + ';' + good->Url() + ';' + base);
        const size_t served = good.Requests().size();
        EXPECT_TRUE(Fetches(0, 10, false, name.c_str()));
        // One request more means that the task went to the good server directly and needed no
        // second attempt.
        EXPECT_EQ(good.Requests().size(), served + 1);

        // Alone it gives a task nothing to try.
        UseOnly(base);
        // If a task does begin, it is cancelled so that the remaining cases still start from rest.
        if (Begin(0, 10, false, name.c_str())) {
            ADD_FAILURE() << "a task began";
            downloader->CancelTask();
        }
    }
    // Checked after all cases: had a base and a file name ever been joined into the trap's
    // address, a request would be here.
    EXPECT_THAT(trap.Requests(), testing::IsEmpty());
    EXPECT_FALSE(log.Has("to retry"));
}

TEST_F(ScriptedDownloadTest, BlanksAndTabsAroundABaseUrlStayOutOfThePath) {
    const ReplayingServer server({Part(0, 10)});
    // Had the blank at the end stayed, it would stand before the file's name and reach the server
    // as "%20".
    UseOnly("\t " + server->Url() + " \t");
    EXPECT_TRUE(Fetches(0, 10));
    EXPECT_THAT(server.Requests(), ElementsAre(StartsWith("GET /f.pak HTTP/1.1\r\n")));
}

TEST_F(ScriptedDownloadTest, CookiesServeOneTaskAndStayOutOfTheLog) {
    // 309 characters, to show that a long cookie comes back whole.
    const std::string longCookie = "a=secret1" + std::string(300, '1');
    // Two refusals bring about the HEAD request. Its reply gives the first cookie and a redirect,
    // and the reply after that gives two more cookies, one with a bare line break in it. The last
    // turn also answers the second task.
    const ReplayingServer server({
        kForbidden,
        kForbidden,
        "HTTP/1.1 302 Found\r\nSet-Cookie: " + longCookie + "; Path=/\r\nlocation:  there/g.pak\r\n\r\n",
        "HTTP/1.1 200 OK\r\nSET-COOKIE:b=secret2\r\nSet-Cookie: c=secret3\nInjected: line\r\n\r\n",
        PartHeader(0, 10, "Set-Cookie: d=secret4\r\n") + content.substr(0, 10),
    });
    UseOnly(server->Url() + "here/");

    EXPECT_TRUE(Fetches(0, 10));
    EXPECT_TRUE(Fetches(0, 10));
    const std::vector<std::string> requests = server.Requests();
    // The lines below index up to 5, so the count has to be right before they run.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_THAT(requests[3],
                AllOf(StartsWith("HEAD /here/there/g.pak "), HasSubstr("/\r\nCookie: " + longCookie + "\r\nPragma")));
    // The Connection line follows directly on the second cookie. This shows that the one with the
    // line break was dropped whole, instead of adding an "Injected" line to the request.
    EXPECT_THAT(requests[4], AllOf(StartsWith("GET /here/there/g.pak "),
                                   HasSubstr("/\r\nCookie: " + longCookie + "\r\nCookie: b=secret2\r\nConnection")));
    // The first request of the second task carries none of the cookies, not even the one that came
    // with the data.
    EXPECT_THAT(requests[5], AllOf(StartsWith("GET /here/f.pak "), Not(HasSubstr("Cookie"))));
    EXPECT_FALSE(log.Has("secret"));
}

// A load balancer gives its cookie anew with every reply, and this one adds another of a new name each time, while it
// redirects its HEAD requests to itself and refuses its GET requests. The mirror behind it takes a request's header
// up to 8 KiB and 100 lines, as the strictest common servers do.
TEST_F(ScriptedDownloadTest, CookiesOfANameReplaceEachOtherAndAllStayWithinWhatServersTake) {
    const SkippedPauses noWaits;
    // Long cookies reach the bound of bytes first, many short ones that of lines.
    for (const std::pair<int, int>& shape : {std::pair{500, 1}, std::pair{0, 10}}) {
        // With a filler of 500 each reply adds one long cookie, and without a filler it adds ten
        // short ones.
        const int fillerSize = shape.first, perReply = shape.second;
        SCOPED_TRACE(fillerSize);
        const std::string filler(fillerSize, 'x');
        // Reply and index make up the name, so none of these cookies replaces another. The value
        // contains "secret", which the log is searched for at the end.
        const auto cookie = [&](int reply, int k) {
            return 'n' + std::to_string(reply) + '_' + std::to_string(k) + "=secret" + filler;
        };
        std::atomic<int> replies = 0;
        const ScriptedServer redirecting([&](Peer& peer) {
            while (const std::optional<std::string> request = peer.ReceiveHttpRequest()) {
                // Refusing the GETs brings the client to its HEAD requests, and those are
                // redirected back to the same address until it gives up.
                if (!request->starts_with("HEAD")) {
                    peer.Send(kForbidden);
                    continue;
                }
                const int reply = ++replies;
                std::string header =
                    "HTTP/1.1 302 Found\r\nSet-Cookie: lb=secret" + std::to_string(reply) + "; Path=/\r\n";
                for (int k = 1; k <= perReply; ++k) header += "Set-Cookie: " + cookie(reply, k) + "\r\n";
                peer.Send(header + "Location: /f.pak\r\n\r\n");
            }
        });
        std::vector<std::string> behind;
        std::mutex lock;
        const ScriptedServer sound([&](Peer& peer) {
            while (const std::optional<std::string> request = peer.ReceiveHttpRequest()) {
                std::lock_guard hold(lock);
                behind.push_back(*request);
                const bool isTooLarge = request->size() > 8192 || std::ranges::count(*request, '\n') > 100;
                // An oversized request gets a 400, which would show up as a second request or a
                // failed task.
                peer.Send(isTooLarge ? "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n" : Part(0, 10));
            }
        });
        UseOnly(redirecting.Url() + ';' + sound.Url());

        EXPECT_TRUE(Fetches(0, 10));
        // Copies the list under the lock, because the server may still be running its handler.
        const std::vector<std::string> requests = [&] {
            std::lock_guard hold(lock);
            return behind;
        }();
        EXPECT_EQ(requests.size(), 1u);
        ASSERT_FALSE(requests.empty());
        // The balancer's cookie came first and has been replaced in place ever since, so it leads
        // the list with the number of the latest reply.
        std::string cookies = "Cookie: lb=secret" + std::to_string(replies) + "\r\n";
        // Rebuilds the expected set: cookies in order of arrival until the next would break a
        // bound, with `lines` starting at 1 for the balancer's own. A line with the long filler
        // has 521 characters, so seven fit beside the first within 4096. Of the short ones 49 fit,
        // which is four full replies and nine cookies of the fifth.
        for (int reply = 1, k = 1, lines = 1; lines < static_cast<int>(FileSystem::Http::kMaxCookieLines); ++lines) {
            const std::string line = "Cookie: " + cookie(reply, k) + "\r\n";
            if (cookies.size() + line.size() > FileSystem::Http::kMaxCookieLinesLength) break;
            cookies += line;
            if (++k > perReply) k = 1, ++reply;
        }
        EXPECT_THAT(requests[0], HasSubstr("/\r\n" + cookies + "Connection"));
        // Many cookies are dropped on the way, but the log says so once per task.
        EXPECT_EQ(log.Count("Cookies of " + redirecting.Url() + "f.pak beyond 4096 bytes or 50 lines are dropped."),
                  1u);
        EXPECT_FALSE(log.Has("secret"));
    }
}

TEST_F(ScriptedDownloadTest, InfoRepliesDecideBetweenGoingOnAndARetry) {
    const SkippedPauses noWaits;
    const std::string moved = "HTTP/1.1 302 Found\r\n\r\n";
    const std::string found = "HTTP/1.1 200 OK\r\nContent-Length: 77\r\n\r\n";
    // Builds a Content-Length whose value, blanks included, has that many characters. 25 are still
    // taken, and 26 are refused with a length error.
    const auto lengthOf = [](size_t characters) {
        return "HTTP/1.1 200 OK\r\nContent-Length:" + std::string(characters - 1, ' ') + "7\r\n\r\n";
    };
    // The length comes last, so only a header that is read whole gives it.
    const std::string lastLines = "\r\nContent-Length: 8\r\n\r\n";
    std::string largest = "HTTP/1.1 200 OK\r\nX: ";
    // Fills the long line so that the header with its last lines is exactly 8192 characters.
    largest.resize(8192 - lastLines.size(), 'x');
    largest += lastLines;
    const struct {
        std::vector<Turn> replies;  // to the HEAD request and the info queries after it
        // Whether the client waits for a retry before its next GET, or goes on with it at once.
        // Not every failed info reply costs a retry: 8192 characters without an end are logged as
        // failed, yet the task goes on.
        bool costsRetry;
        const char* line;
    } kCases[] = {
        {{lengthOf(25)}, false, " success, Length=7."},
        {{lengthOf(26)}, true, ", failed length error 26 > 25."},
        {{"HTTP/1.1 200 OK\r\n\r\nsurplus"}, false, " success, no file length info."},
        {{largest}, false, " success, Length=8."},
        {{std::string(8192, 'x')}, false, " failed, xxx"},
        {{Closing("HTTP/1.1 200 OK\r\n")}, true, ", success, ."},
        {{"HTTP/1.1 500 Oops\r\n\r\n"}, true, ", ret code fail 500."},
        {{"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"}, true, ", success, HTTP/1.1 302"},
        {{moved, found + "an unread body"}, false, " success, Length=77."},
        {{moved, Closing(""), found}, false, " success, Length=77."},
        {{moved, "HTTP/1.1 302 Found\r\nLocation: /g\r\n\r\n", found}, false, " to http://127.0.0.1:"},
        {{moved, moved, moved}, true, " fail, retcode= 302, but not redirect."},
        {{moved, kForbidden, kForbidden}, true, " ret code fail 403."},
    };
    for (auto [turns, costsRetry, line] : kCases) {
        SCOPED_TRACE(line);
        // The two refusals lead to the HEAD request, and the part added at the end answers the GET
        // that comes after the info replies, with or without a retry.
        turns.insert(turns.begin(), 2, kForbidden);
        turns.push_back(Part(0, 10));
        const ReplayingServer server(turns);
        UseOnly(server->Url());
        const size_t retries = log.Count("to retry");

        EXPECT_TRUE(Fetches(0, 10));
        EXPECT_TRUE(log.Has(server->Url() + "f.pak" + line));
        // `costsRetry` counts as 1 or 0 here.
        EXPECT_EQ(log.Count("to retry"), retries + costsRetry);
        // Each turn must have been used once. Fewer requests would mean a skipped query, and more
        // would mean that the last turn was repeated.
        EXPECT_EQ(server.Requests().size(), turns.size());
    }
}

TEST_F(ScriptedDownloadTest, RetriesGoRoundAllMirrorsAndEndWithTheHundredth) {
    const SkippedPauses noWaits;
    // Listen is not called on it, so connects to its port are refused at once.
    const Listener refusing;
    const std::string url = LoopbackUrl(refusing.Port());
    // The repeated entry must not keep the last from its turn.
    UseOnly(url + "a/;" + url + "b/;" + url + "a/;" + url + "c/");

    // Were a refusal not noticed, each would last 30 seconds.
    ASSERT_TRUE(Begin(0, 10));
    EXPECT_FALSE(Outcome());
    // The list has three different mirrors, and 100 attempts are 33 full rounds and one more. The
    // first mirror therefore gets 34 and each other 33, with 99 retries in between.
    EXPECT_EQ(log.Count("Task go " + url + "a/f.pak, from 0, size 10."), 34u);
    EXPECT_EQ(log.Count("Task go " + url + "c/f.pak"), 33u);
    EXPECT_EQ(log.Count("2: Connect fail 127.0.0.1, "), 100u);
    EXPECT_EQ(log.Count("to retry"), 99u);
    EXPECT_EQ(log.Lines().back(), "2: No more retry " + url + "a/f.pak, quit.");

    // The next task has its own retries, and stays with the base URL used last.
    baseUrls = url + "c/;";
    ASSERT_TRUE(Begin(0, 10, false, "g.pak"));
    EXPECT_FALSE(Outcome());
    EXPECT_EQ(log.Count("Task go " + url + "a/g.pak"), 1u);
    EXPECT_EQ(log.Count("Task go " + url + "c/g.pak"), 99u);
}

TEST_F(ScriptedDownloadTest, AStalledBodyTimesOutAndIsResumedOnANewConnection) {
    // The header promises 100 bytes and 40 follow, then nothing more on an open connection. The
    // second turn continues at offset 40.
    const ReplayingServer server({PartHeader(0, 100) + content.substr(0, 40), Part(40, 60)});
    UseOnly(server->Url());
    std::atomic<bool> hasData = false;
    // The assignment yields true, so this both signals the arrival of data and accepts it. The
    // flag is atomic because the worker sets it while the test reads it.
    takesData = [&] { return hasData = true; };

    const uint64_t start = Clock::Now();
    ASSERT_TRUE(Begin(0, 100));
    // The clock may race only after data has arrived. Otherwise the time-out could strike during
    // the connect or the header, which is a different case.
    ASSERT_TRUE(WaitUntil([&] { return hasData.load(); }));
    EXPECT_GE(HurryUntil(start, [&] { return log.Has("2: time out when recv data of  " + server->Url()); }), 30'000u);
    // Comes after the time-out so that it affects just the pause before the retry.
    const SkippedPauses noWaits;
    EXPECT_TRUE(Outcome());
    EXPECT_EQ(received, content.substr(0, 100));
    EXPECT_GE(server->Connections(), 2);
}

TEST_F(ScriptedDownloadTest, AReplyHeaderThatIsNotWholeInTimeEndsTheAttemptOnItsHost) {
    const Turn silence = "";
    const std::string moved = "HTTP/1.1 302 Found\r\n\r\n";
    const struct {
        const char* what;
        bool noRange;
        // The last turn repeats, so a bad server stays silent or slow on any further request too.
        std::vector<Turn> turns;
        std::vector<std::string> requests;  // their first lines
    } kCases[] = {
        {"silence", false, {silence}, {"GET /f.pak HTTP/1.1"}},
        {"silence to a whole file's request", kNoRange, {silence}, {"GET /f.pak HTTP/1.0"}},
        {"silence after a redirect",
         false,
         {"HTTP/1.1 302 Found\r\nLocation: /g.pak\r\n\r\n", silence},
         {"GET /f.pak HTTP/1.1", "GET /g.pak HTTP/1.1"}},
        {"silence to an info query's GET",
         false,
         {kForbidden, kForbidden, moved, silence},
         {"GET /f.pak HTTP/1.1", "GET /f.pak HTTP/1.1", "HEAD /f.pak HTTP/1.1", "GET /f.pak HTTP/1.1"}},
        {"a dripped header", false, {Dripping("", Part(0, 10))}, {"GET /f.pak HTTP/1.1"}},
        {"a dripped reply to HEAD",
         false,
         {kForbidden, kForbidden, Dripping("", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n")},
         {"GET /f.pak HTTP/1.1", "GET /f.pak HTTP/1.1", "HEAD /f.pak HTTP/1.1"}},
    };
    // Slowly enough that no sound reply and no dripped byte is ever late.
    constexpr uint32_t kStep = 100;
    const ReplayingServer good({Part(0, 10)});
    for (const auto& [what, noRange, turns, requests] : kCases) {
        SCOPED_TRACE(what);
        const ReplayingServer bad(turns);
        UseOnly(bad->Url() + ';' + good->Url());
        const size_t served = good.Requests().size();
        const size_t retries = log.Count("to retry");

        // A second time-out would make it a minute.
        const uint64_t start = Clock::Now();
        ASSERT_TRUE(Begin(0, 10, noRange));
        // At least one full time-out of 30 seconds, but less than two. The attempt has to leave
        // the host after the first.
        EXPECT_THAT(HurryUntil(
                        start, [&] { return HasFinished(); }, kStep),
                    AllOf(Ge(30'000u), Lt(60'000u)));
        EXPECT_TRUE(Outcome());
        std::vector<std::string> lines;
        for (const std::string& request : bad.Requests()) lines.push_back(request.substr(0, request.find('\r')));
        // The exact list shows that the request which got no answer was not sent to the same host
        // again.
        EXPECT_EQ(lines, requests);
        EXPECT_EQ(good.Requests().size(), served + 1);
        EXPECT_EQ(log.Count("to retry"), retries + 1);
    }

    // Nor a chain of redirects, each header of which comes in time: their time together is limited too.
    const ReplayingServer looping({Dripping("HTTP/1.1 302 Found\r\nLocation: /f.pak\r\n", "\r\n")});
    UseOnly(looping->Url() + ';' + good->Url());
    const uint64_t loopStart = Clock::Now();
    ASSERT_TRUE(Begin(0, 10));
    // Lies between the limit of a minute for the whole chain and that limit plus one more
    // time-out.
    EXPECT_THAT(HurryUntil(
                    loopStart, [&] { return HasFinished(); }, kStep),
                AllOf(Ge(60'000u), Lt(90'000u)));
    EXPECT_TRUE(Outcome());
    // A header a drip step after its request, for a minute. The sixth ends in the very step in which the minute does,
    // and is taken when its last byte wins that race, so that a seventh request may still go out.
    EXPECT_LE(looping.Requests().size(), 7u);

    // A body has no such limit: each byte that comes in time restarts the wait.
    const ReplayingServer slow({Dripping(PartHeader(0, 10), content.substr(0, 10))});
    UseOnly(slow->Url());
    const size_t retries = log.Count("to retry");
    const uint64_t start = Clock::Now();
    ASSERT_TRUE(Begin(0, 10));
    // Ten bytes have at least nine waits between them, 90 seconds in all. That is more than the
    // minute allowed to headers, and still no retry may occur.
    EXPECT_GE(HurryUntil(
                  start, [&] { return HasFinished(); }, kStep),
              9 * Turn::kDripMilliseconds);
    EXPECT_TRUE(Outcome());
    EXPECT_EQ(received, content.substr(0, 10));
    EXPECT_EQ(log.Count("to retry"), retries);
}

TEST_F(ScriptedDownloadTest, AHangingConnectTimesOutAndTheRetryWaitsByTheClock) {
    // Connects to it neither succeed nor fail, so nothing but the client's own time-out can end
    // them.
    const DeafPort deaf;
    UseOnly(LoopbackUrl(deaf.Port()));
    const uint64_t start = Clock::Now();
    ASSERT_TRUE(Begin(0, 10));
    EXPECT_GE(HurryUntil(start, [&] { return log.Has("Connect fail"); }), 30'000u);
    // The 30 seconds of the time-out and the pause of one second before the retry. The pause is
    // being measured, so it is not skipped in this test.
    EXPECT_GE(HurryUntil(start, [&] { return log.Count("Task go") > 1; }), 31'000u);
}

TEST_F(ScriptedDownloadTest, AnIdleConnectionIsClosed) {
    const ReplayingServer server({Part(0, 10)});
    UseOnly(server->Url());
    const uint64_t start = Clock::Now();
    EXPECT_TRUE(Fetches(0, 10));
    // Nothing is asked of the downloader meanwhile, so it has to notice by itself that the
    // connection has been idle for ten seconds.
    EXPECT_GE(HurryUntil(start, [&] { return server->EndedConnections() == 1; }), 10'000u);
}

TEST_F(ScriptedDownloadTest, CancelAndStopEndEveryWaitAndLeaveNoHalfReadConnection) {
    const DeafPort deaf;
    const Listener refusing;
    const ReplayingServer silent({""});
    // Holds two sets of three, one for the round that cancels and one for the round that stops.
    // The silence has to meet the HEAD request both times.
    const ReplayingServer silentOnInfo({kForbidden, kForbidden, "", kForbidden, kForbidden, ""});
    // Five of the ten promised bytes, so that the task is caught in the middle of a body.
    const ReplayingServer stalling({PartHeader(0, 10) + "12345"});
    // An address, and the start of the log line that shows that the wait in question has begun.
    const std::pair<std::string, const char*> kWaits[] = {
        {LoopbackUrl(deaf.Port()), "connect to ip 127.0.0.1 when download file "},
        {LoopbackUrl(refusing.Port()), "to retry "},
        {silent->Url(), "Send http get request "},
        {silentOnInfo->Url(), "Send http head request "},
        {stalling->Url(), "Receiving file "},
    };
    // The pause between retries, the shortest of these waits. One that missed the cancel would have run its course.
    constexpr uint64_t kShortestWait = 1000;
    for (const bool stops : {false, true}) {
        for (const auto& [url, line] : kWaits) {
            SCOPED_TRACE(line);
            // Part of the awaited log line. The log keeps the lines of the first round, so without
            // a name of its own the second would match those and cancel too early.
            const char* name = stops ? "stopped" : "cancelled";
            UseOnly(url);
            const uint64_t start = Clock::Now();
            ASSERT_TRUE(Begin(0, 10, false, name));
            ASSERT_TRUE(Logs(line + url + name));
            if (url == silentOnInfo->Url()) {
                // The line may be logged before the server has taken the HEAD request. Cancelling
                // in between could leave its turn unused and shift the script for the next round.
                ASSERT_TRUE(WaitUntil([&] { return silentOnInfo.Requests().size() % 3 == 0; }));
            }

            stops ? downloader->Stop() : downloader->CancelTask();
            EXPECT_LT(Clock::Now() - start, kShortestWait);
            EXPECT_FALSE(log.Has("time out"));
            // OnFinish must have been called by the time that CancelTask or Stop returns, so this
            // does not wait.
            EXPECT_TRUE(HasFinished());
            EXPECT_FALSE(Outcome());
            if (stops) {
                // A stopped downloader takes no task until it is started again.
                EXPECT_FALSE(Begin(0, 10));
                ASSERT_TRUE(downloader->Start());
            }
        }
        // The next task must not read the rest of that body as its header.
        if (!stops) {
            ASSERT_TRUE(Begin(0, 10, false, "next"));
            ASSERT_TRUE(Logs("Receiving file " + stalling->Url() + "next"));
            // The connection with the half-read body was given up and a second one opened. The
            // count is exact because this runs in the first round alone.
            EXPECT_EQ(stalling->Connections(), 2);
            downloader->CancelTask();
        }
    }
}

TEST_F(ScriptedDownloadTest, ATaskThatIsStoppedBeforeItRunsStillFinishes) {
    EXPECT_FALSE(Begin(0, 10)) << "no base URL";
    const DeafPort deaf;
    UseOnly(LoopbackUrl(deaf.Port()));
    for (int round = 0; round < 50; ++round) {
        // In the first round the downloader already runs, so Start has to succeed on a running one
        // as well as after a Stop.
        ASSERT_TRUE(downloader->Start() && Begin(0, 10));
        // Follows at once, so the worker may or may not have taken up the task yet. Fifty rounds
        // give both orders a chance, and OnFinish must come in either.
        downloader->Stop();
        ASSERT_TRUE(HasFinished());
    }
}

TEST_F(ScriptedDownloadTest, NoFailedAllocationGivesWrongBytes) {
    const SkippedPauses noWaits;
    const std::string longText(200, 'x');
    // A GET without a cookie is refused, so a task succeeds only by way of the HEAD request, whose
    // cookie it then sends. This leads the failing allocations through the info query and the
    // cookie handling too.
    const ScriptedServer server([&](Peer& peer) {
        while (const std::optional<std::string> request = peer.ReceiveHttpRequest()) {
            if (request->starts_with("HEAD")) {
                peer.Send("HTTP/1.1 200 OK\r\nSet-Cookie: " + longText + "\r\nLocation: " + longText + "\r\n\r\n");
            } else {
                peer.Send(request->find("Cookie") == request->npos ? kForbidden : Part(0, 10));
            }
        }
    });
    const std::string name(1200, 'n');
    baseUrls = server.Url() + std::string(1100, 'd') + "/;";

    // Each round has a downloader of its own, since a used one has all the memory that it needs.
    for (uint64_t n = 1; n == 1 || allocator.HasFailed(); ++n) {
        Renew();
        // Comes after Renew, so that the count begins with the task and not with building and
        // starting the downloader.
        allocator.FailRequest(n);
        // Refusing to begin is a proper answer to a lack of memory. A task that has begun must get
        // over the single failure and deliver the right bytes.
        if (!Begin(0, 10, false, name.c_str())) continue;
        ASSERT_TRUE(Outcome()) << n;
        ASSERT_EQ(received, content.substr(0, 10)) << n;
    }
}

}  // namespace
}  // namespace Testing
