// An update server's reply, and the list of base URLs that is made of it.
#include "filesystem/update/net/UpdateServer.h"
#include "tests/fuzz/MemoryNetwork.h"
#include "tests/fuzz/Target.h"
#include "tests/support/TestUpdateServer.h"

namespace Fuzz {

using namespace FileSystem;

namespace {

constexpr const char* kProduct = "game";

// An even length is made right, and an odd one left as it is.
std::string WithRepairedLength(std::string_view input) {
    std::string reply(input);
    const auto length = static_cast<uint16_t>(reply.size());
    if (length >= sizeof length && reply[0] % 2 == 0) reply.replace(0, sizeof length, AsText(BytesOf(length)));
    return reply;
}

void UseBaseUrls(Host& host, UpdateServer& server) {
    String<128> list(host.allocator);
    Require(server.GetBaseUrlList(list, /*usableOnly=*/false), "an accepted reply names a base URL");
    const std::string urls(list.View());
    for (size_t start = 0, end; (end = urls.find(';', start)) != urls.npos; start = end + 1) {
        server.ReportResult(urls.substr(start, end - start).c_str(), 1e6f, /*ok=*/end % 2, /*markUsable=*/true);
    }
    Require(server.HasUsableUrl() && server.GetBaseUrlList(list, /*usableOnly=*/true) && list.Length() == urls.size(),
            "reports lose no base URL");
}

}  // namespace

std::vector<std::string> Seeds() {
    return {Testing::EncodeUpdateReply(kProduct, {1, 100, {{"http://a/"}}}),
            Testing::EncodeUpdateReply(kProduct, {7, 900, {{"http://a/"}, {"http://b/", true}, {"http://c/", true}}})};
}

void Run(std::string_view input) {
    Host host;
    const MemoryNetwork network([&](std::string_view) { return WithRepairedLength(input); });
    UpdateServer server(host.owner);
    server.Configure("update.example", 80, kProduct);
    server.Start();
    Await([&] { return server.GetResult().status != UpdateServer::Status::kUnfinished; });
    if (server.GetResult().status == UpdateServer::Status::kSucceeded) UseBaseUrls(host, server);
}

}  // namespace Fuzz
