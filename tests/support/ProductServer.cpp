/*
 * Builds the update answer from the published version file, and turns nginx's access log into the
 * names of the requested downloads.
 */
#include "tests/support/ProductServer.h"

namespace Testing {

UpdateAnswer AnswerFor(const Product& product, const std::vector<std::string>& mirrorUrls) {
    UpdateAnswer answer = {.version = product.Packed(FileSystem::kVersionFileName).record.version,
                           .size = product.DownloadSize(FileSystem::kVersionFileName)};
    for (const std::string& url : mirrorUrls) answer.baseUrls.push_back({url});
    return answer;
}

ProductServer::ProductServer(const Product& product, const std::string& directives)
    : m_product(product), m_nginx(product.Folder(), directives) {
    Announce();
}

Names ProductServer::TakeRequests(size_t atLeast) {
    // m_taken counts the entries already handed out, so the wait is for that many and `atLeast`
    // more.
    const std::vector<Nginx::Request> requests = m_nginx.Requests(m_taken + atLeast);
    Names downloads;
    for (; m_taken < requests.size(); ++m_taken) {
        const std::string& line = requests[m_taken].line;
        // "GET /a.pak HTTP/1.1" has its slash at 4 and last space at 10, which leaves "a.pak".
        const size_t start = line.find('/') + 1;
        downloads.push_back(line.substr(start, line.rfind(' ') - start));
    }
    return downloads;
}

}  // namespace Testing
