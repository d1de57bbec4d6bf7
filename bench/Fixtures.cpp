/*
 * Sets up what the rows measure: a file system host in a folder of its own, and a product of one
 * published file. A Host gets its settings in the constructor and does not run until Start, so a
 * row can still change them in between.
 */
#include "bench/Fixtures.h"

#include <cstdlib>
#include <thread>

#include "bench/Measure.h"

namespace Bench {
namespace {

struct MallocAllocator final : FileSystem::IMemoryAllocator {
    void* Alloc(uint32_t size, const char* /*function*/, int /*line*/) override { return std::malloc(size); }
    void Free(void* pointer) override { std::free(pointer); }
} g_malloc;

}  // namespace

std::string FileName(uint32_t number) {
    return "textures/terrain/tile" + std::to_string(number) + ".dds";
}

Host::Host(uint16_t updateServerPort) : Client(Path(), updateServerPort) {
    parameter.memoryAllocator = &g_malloc;
    parameter.updateEnabled = updateServerPort != 0;
    parameter.idleUpdateTasksEnabled = false;
    parameter.downloadBlockSize = kMiB;
    parameter.downloaderCount = 5;
    parameter.downloadRetries = 100;
    parameter.firstPackageSize = parameter.updatePackageSize = kPackageSize;
}

void Host::Start() {
    Require(Create(), "create a file system");
    while ((*this)->GetState() < FileSystem::kStateReady) std::this_thread::yield();
    // The loop ends at any state that is not below ready, so a state beyond it has to be ruled out
    // here.
    Require((*this)->GetState() == FileSystem::kStateReady, "start a file system");
}

// Gives the product back so that the constructor can fill and publish it inside the initializer of
// m_server.
const Testing::Product& ServedFile::Publish(Testing::Product& product, uint32_t size) {
    product.Put(kName, Testing::RandomContent(size));
    product.Publish();
    return product;
}

}  // namespace Bench
