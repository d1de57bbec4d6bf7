// The host and the products that the rows share.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/Client.h"
#include "tests/support/ProductServer.h"

namespace Bench {

inline constexpr uint32_t kKiB = 1 << 10;
inline constexpr uint32_t kMiB = 1 << 20;
inline constexpr uint32_t kSmallFileSize = 4 * kKiB;
inline constexpr uint32_t kPackageSize = 200 * kMiB;

#ifdef _WIN32
inline constexpr bool kIsWindows = true;
#else
inline constexpr bool kIsWindows = false;
#endif

// The Windows build may run under an emulator, so it does less of the work for which it has no goal.
constexpr int Repeats(int native, int windows) {
    return kIsWindows ? windows : native;
}

// A name of the length that a game's have.
std::string FileName(uint32_t number);

// A file system with the runner's settings, in a folder of its own. Like the runner's, its memory is malloc's.
class Host : private Testing::TempFolder, public Testing::Client {
public:
    // Without an update server, updating is off.
    explicit Host(uint16_t updateServerPort = 0);

    const Testing::TempFolder& Folder() const { return *this; }
    // Before the start: takes the memory from `allocator`, which is slower but keeps count.
    void CountMemory() { parameter.memoryAllocator = &allocator; }
    // Sees the ready state at once, where Client::Start would round the time up to its next look.
    void Start();
};

// A product of one stored file, and its servers.
class ServedFile {
public:
    static constexpr const char* kName = "file.bin";

    // `directives` are nginx's.
    explicit ServedFile(uint32_t size, const std::string& directives = "")
        : m_server(Publish(m_product, size), directives) {}

    uint16_t Port() const { return m_server.Port(); }
    std::string Url() const { return m_server.WebServer().Url() + m_product.Download(kName); }
    const std::string& Content() const { return m_product.Content(kName); }

private:
    static const Testing::Product& Publish(Testing::Product& product, uint32_t size);

    Testing::Product m_product;
    Testing::ProductServer m_server;
};

}  // namespace Bench
