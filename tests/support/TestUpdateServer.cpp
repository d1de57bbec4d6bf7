/*
 * Plays the server's side of a small binary exchange: Answer reads one query from the peer,
 * records its product and sends an encoded reply. Queries and replies share one framing, built
 * from little-endian integers and counted strings. The answer and the last product pass between
 * the test and the server's threads under m_lock, while the silent flag and the query count are
 * atomics.
 */
#include "tests/support/TestUpdateServer.h"

namespace Testing {
namespace {

constexpr size_t kQueryType = 6;

// Least significant byte first: 258 in width 4 gives 2, 1, 0, 0. Bits beyond the width are
// dropped.
std::string LittleEndian(size_t value, size_t width) {
    std::string bytes;
    for (; bytes.size() < width; value >>= 8) bytes += static_cast<char>(value);
    return bytes;
}

// The count leaves out the closing NUL, so "ab" becomes 2, 0, 'a', 'b', 0.
std::string CountedText(std::string_view text) {
    return LittleEndian(text.size(), 2) + std::string(text) + '\0';
}

// The length covers the whole message, its own two bytes and the type's two included.
std::string Message(const std::string& content) {
    return LittleEndian(4 + content.size(), 2) + LittleEndian(kQueryType, 2) + content;
}

}  // namespace

std::optional<std::string> ReceiveUpdateQuery(Peer& peer) {
    const std::optional<std::string> head = peer.Receive(6);
    if (!head) return std::nullopt;
    // Bytes 4 and 5 count the product's text. The casts keep a byte above 127 from turning
    // negative.
    const size_t length = static_cast<uint8_t>((*head)[4]) | static_cast<uint8_t>((*head)[5]) << 8;
    const std::optional<std::string> rest = peer.Receive(length + 1);
    if (!rest) return std::nullopt;
    const std::string product = rest->substr(0, length);
    // Encoding the product again checks the total length, the type and the closing NUL in one
    // comparison.
    return *head + *rest == Message(CountedText(product)) ? std::optional(product) : std::nullopt;
}

std::string EncodeUpdateReply(std::string_view product, const UpdateAnswer& answer) {
    std::string content = LittleEndian(answer.version, 4) + LittleEndian(answer.size, 4) +
                          LittleEndian(answer.thirdValue, 4) + LittleEndian(true, 1) +
                          LittleEndian(answer.baseUrls.size(), 1) + CountedText(product);
    for (const auto& [url, preferred] : answer.baseUrls) content += LittleEndian(preferred, 1) + CountedText(url);
    return Message(content);
}

TestUpdateServer::TestUpdateServer(UpdateAnswer answer)
    : m_answer(std::move(answer)), m_server([this](Peer& peer) { Answer(peer); }) {}

void TestUpdateServer::SetAnswer(UpdateAnswer answer) {
    std::lock_guard lock(m_lock);
    m_answer = std::move(answer);
}

std::string TestUpdateServer::LastProduct() const {
    std::lock_guard lock(m_lock);
    return m_lastProduct;
}

void TestUpdateServer::Answer(Peer& peer) {
    const std::optional<std::string> product = ReceiveUpdateQuery(peer);
    if (!product) return;
    std::string reply;
    {
        std::lock_guard lock(m_lock);
        m_lastProduct = *product;
        if (!m_silent) reply = EncodeUpdateReply(*product, m_answer);
    }
    // Counted after the product is stored, so a test that sees the new count also finds that
    // query's product.
    ++m_queries;
    peer.Send(reply);
    peer.WaitForClose();
}

}  // namespace Testing
