// Takes the place of the platform's sockets in the programs that link it: every name resolves and every address leads
// to one function. So no address that the fuzzer makes up is ever looked up or called, and no run waits for a peer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Fuzz {

// One at a time. It outlives the sockets.
class MemoryNetwork {
public:
    // What a reader meets after the last byte of a reply.
    enum class Ending { kClose, kReset, kSilence };

    // `answer` gives the reply to a request. It runs on the sender's thread.
    explicit MemoryNetwork(std::function<std::string(std::string_view request)> answer);
    MemoryNetwork(const MemoryNetwork&) = delete;
    MemoryNetwork& operator=(const MemoryNetwork&) = delete;
    ~MemoryNetwork();

    const std::function<std::string(std::string_view request)> answer;
    size_t pieceSize = 4096;
    Ending ending = Ending::kClose;
};

}  // namespace Fuzz
