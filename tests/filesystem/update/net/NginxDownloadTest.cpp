// The HTTP client against a real server.
#include "filesystem/support/FileName.h"
#include "tests/filesystem/update/net/NetworkFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Nginx.h"

namespace Testing {
namespace {

using testing::ElementsAre;

// Downloads parts of a file from an nginx process and compares them with the bytes that were
// written to its folder. The fixture's constructor saves that file, a test then starts the server
// on the folder, puts its address into the list of base URLs and runs tasks one after another.
// What happened on the way is read from two sides: the server's access log shows requests, ranges
// and connections, and the client's log shows retries and failures.
class NginxDownloadTest : public DownloaderTest {
protected:
    NginxDownloadTest() { SaveFile(folder / "f.pak", content); }

    TempFolder folder;
};

// "line|range|status|connection", where connections count from 1.
std::vector<std::string> AccessLog(const Nginx& nginx, size_t count) {
    std::vector<std::string> lines;
    for (const Nginx::Request& request : nginx.Requests(count)) {
        // A request without a range leaves its field empty, as in "GET /f.pak HTTP/1.0||200|1".
        lines.push_back(request.line + '|' + request.range + '|' + std::to_string(request.status) + '|' +
                        std::to_string(request.connection));
    }
    return lines;
}

TEST_F(NginxDownloadTest, WholeFilesAndRangesShareOneConnection) {
    SaveFile(folder / "a b.pak", content);
    const Nginx nginx(folder.Path());
    baseUrls = nginx.Url() + ';';

    EXPECT_TRUE(Fetches(0, 200'000, kNoRange));
    // The last byte is 70000 + 100001 - 1 = 170000, since the range in the request includes its
    // end.
    EXPECT_TRUE(Fetches(70'000, 100'001));
    EXPECT_TRUE(Fetches(199'999, 1, false, "a b.pak"));
    EXPECT_THAT(AccessLog(nginx, 3),
                ElementsAre("GET /f.pak HTTP/1.0||200|1", "GET /f.pak HTTP/1.1|bytes=70000-170000|206|1",
                            "GET /a%20b.pak HTTP/1.1|bytes=199999-199999|206|1"));
    EXPECT_THAT(log.Lines(), testing::Each(testing::StartsWith("0: ")));
    EXPECT_TRUE(log.Has("Finish task session normally " + nginx.Url() + "f.pak, size 100001, quit."));
}

TEST_F(NginxDownloadTest, AKeptConnectionThatTheServerClosedCostsNoRetry) {
    // nginx closes a connection after its second request, so five fetches meet a closed connection
    // more than once.
    const Nginx nginx(folder.Path(), "keepalive_requests 2;");
    baseUrls = nginx.Url() + ';';
    for (uint32_t first = 0; first < 5; ++first) EXPECT_TRUE(Fetches(first, 5000));
    EXPECT_FALSE(log.Has("Fail to get"));
}

TEST_F(NginxDownloadTest, AServerThatIgnoresRangesStillGivesTheRightBytes) {
    // With this setting nginx answers a range request with 200 and the whole file, so the client
    // has to skip to the first wanted byte.
    const Nginx nginx(folder.Path(), "max_ranges 0;");
    baseUrls = nginx.Url() + ';';

    // Each but the last leaves bytes unread, which a reused connection would offer as the next header.
    EXPECT_TRUE(Fetches(0, 10));
    EXPECT_TRUE(Fetches(10, 20'000));
    // Ends at offset 199999, one byte before the end of the file, so this connection cannot be
    // reused either.
    EXPECT_TRUE(Fetches(100'000, 99'999, kNoRange));
    EXPECT_TRUE(Fetches(150'000, 50'000));
    EXPECT_TRUE(Fetches(1, 1));
    // The first four fetches connect anew. The fourth reads its body to the end, so the fifth goes
    // over the same connection.
    EXPECT_EQ(log.Count("Connecting "), 4u);
    EXPECT_THAT(log.Lines(), testing::Each(testing::StartsWith("0: ")));
}

TEST_F(NginxDownloadTest, RedirectsAreFollowedAndTheNextTaskReturnsToItsOwnPort) {
    SaveFile(folder / "new/f.pak", content);
    const Nginx target(folder / "new", "location /hop/ { return 301 /f.pak; }");
    const Nginx front(folder.Path(), "location /old/ { return 302 " + target.Url() + "hop/; }");
    baseUrls = front.Url() + ';';

    EXPECT_TRUE(Fetches(0, 200'000, kNoRange, "old/f.pak"));
    // Must go to the front server again, although the connection used last led to the target.
    EXPECT_TRUE(Fetches(5, 10));
    EXPECT_THAT(AccessLog(front, 2),
                ElementsAre("GET /old/f.pak HTTP/1.0||302|1", "GET /f.pak HTTP/1.1|bytes=5-14|206|2"));
    EXPECT_THAT(AccessLog(target, 2), ElementsAre("GET /hop/ HTTP/1.0||301|1", "GET /f.pak HTTP/1.0||200|2"));
    EXPECT_FALSE(log.Has("to retry"));
}

TEST_F(NginxDownloadTest, ACycleOfRedirectsCostsOneRetryAfterTwenty) {
    // The target lies under /cycle/ itself, so each redirect leads to the next one. The second
    // base URL has the file.
    const Nginx nginx(folder.Path(), "location /cycle/ { return 302 /cycle/again; }");
    baseUrls = nginx.Url() + "cycle/;" + nginx.Url() + ';';
    const SkippedPauses noWaits;

    EXPECT_TRUE(Fetches(0, 1000));
    // The first request and the twenty redirects followed after it.
    EXPECT_EQ(nginx.Requests(21).size(), 21u);
    EXPECT_EQ(log.Count("Wait 1000 mini seconds to retry " + nginx.Url() + "cycle/f.pak..."), 1u);
    // The task starts over once, with the default port left out.
    EXPECT_EQ(log.Count("GET /cycle/f.pak "), 2u);
}

TEST_F(NginxDownloadTest, AMissingFileIsAskedAboutAndThenFetchedFromTheNextMirror) {
    const Nginx nginx(folder.Path());
    baseUrls = nginx.Url() + "empty/;" + nginx.Url() + ';';
    const SkippedPauses noWaits;

    EXPECT_TRUE(Fetches(0, 10));
    // HEAD is sent after two refused GETs. Both base URLs name the same server, so the last GET
    // can go over the connection of the HEAD.
    EXPECT_THAT(AccessLog(nginx, 4),
                ElementsAre("GET /empty/f.pak HTTP/1.1|bytes=0-9|404|1", "GET /empty/f.pak HTTP/1.1|bytes=0-9|404|2",
                            "HEAD /empty/f.pak HTTP/1.1||404|3", "GET /f.pak HTTP/1.1|bytes=0-9|206|3"));
    EXPECT_TRUE(log.Has("2: retcode fail " + nginx.Url() + "empty/f.pak, retcode=404"));
    EXPECT_TRUE(log.Has("2: Get Info fail " + nginx.Url() + "empty/f.pak."));
}

TEST_F(NginxDownloadTest, RefusedBytesAreAskedForAgainAndNoOthers) {
    const Nginx nginx(folder.Path());
    baseUrls = nginx.Url() + ';';
    const SkippedPauses noWaits;

    for (const bool noRange : {false, true}) {
        size_t refusedAt = 0;
        // Refuses one piece per round. Once at least 50000 bytes are in, it stores their count,
        // and comparing that count with 0 gives false. Later calls see a nonzero `refusedAt` and
        // accept.
        takesData = [&] { return refusedAt != 0 || received.size() < 50'000 || (refusedAt = received.size()) == 0; };
        EXPECT_TRUE(Fetches(0, 200'000, noRange));
        // A task without ranges resumes with an open end, any other names its last byte.
        const std::string range = "bytes=" + std::to_string(refusedAt) + (noRange ? "-" : "-199999");
        EXPECT_THAT(nginx.Requests(noRange ? 4 : 2), testing::Contains(testing::Field(&Nginx::Request::range, range)));
    }
    EXPECT_EQ(log.Count("2: Write file failed when downloading file f.pak."), 2u);
}

TEST_F(NginxDownloadTest, AHandlerCanEndItsTaskAndHaveTheMirrorPassedOver) {
    SaveFile(folder / "bad/f.pak", RandomContent(content.size(), 2));
    const Nginx nginx(folder.Path());
    const std::string bad = nginx.Url() + "bad/";
    baseUrls = bad + ';' + nginx.Url() + ';';
    // Refuses by mirror, and asks for the cancel first so that the refusal ends the task instead
    // of leading to a retry.
    takesData = [&] {
        if (downloader->CurrentBaseUrlId() != FileSystem::HashFileName(bad)) return true;
        downloader->RequestCancel();
        return false;
    };

    ASSERT_TRUE(Begin(0, 100'000));
    EXPECT_FALSE(Outcome());
    EXPECT_EQ(log.Lines().back(), "2: Write file failed when downloading file f.pak.");

    // Without this the next task would begin with the bad mirror again.
    downloader->MovePast(downloader->CurrentBaseUrlId());
    EXPECT_TRUE(Fetches(0, 100'000));
    EXPECT_EQ(log.Count("Task go "), 2u);
}

const ChildRole kNginxHolder("nginx-holder", [](const Arguments& arguments) {
    const Nginx nginx(arguments[0]);
    // Written once the server is up. The final ";" tells the waiting test that it has read the
    // whole address.
    SaveFile(arguments[0] + "/url", nginx.Url() + ';');
    // The condition never holds, so the process stays until it is killed, or ends with 1 when the
    // wait gives up.
    return WaitUntil([] { return false; }) ? 0 : 1;
});

TEST_F(NginxDownloadTest, NginxDoesNotOutliveAKilledTest) {
    ChildProcess holder(kNginxHolder, {folder.Path()});
    ASSERT_TRUE(WaitUntil([&] { return (baseUrls = LoadFile(folder / "url").value_or("")).ends_with(';'); }));
    EXPECT_TRUE(Fetches(0, 10));

    holder.Kill();
    const SkippedPauses noWaits;
    // The server may take a moment to go, so fetches are repeated until one fails.
    EXPECT_TRUE(WaitUntil([&] { return !Fetches(0, 10); }));
}

}  // namespace
}  // namespace Testing
