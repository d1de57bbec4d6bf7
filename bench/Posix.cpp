/*
 * Carries out the references' mapping, writing and processor time on POSIX calls, and throws when
 * opening, mapping or writing fails.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <ctime>

#include "bench/Measure.h"
#include "bench/System.h"

namespace Bench {

BareFile::BareFile(const std::string& path) : m_handle(open(path.c_str(), O_RDONLY)), m_granularity(getpagesize()) {
    Require(m_handle >= 0, "open a file");
}

BareFile::~BareFile() {
    close(m_handle);
}

void* BareFile::Map(uint32_t offset, uint32_t length) const {
    // mmap wants an offset that is a multiple of the page size, which WithView ensures by rounding
    // down.
    void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, m_handle, offset);
    Require(base != MAP_FAILED, "map a view");
    return base;
}

void BareFile::Unmap(void* base, uint32_t length) {
    munmap(base, length);
}

void WriteRepeated(const std::string& path, std::span<const uint8_t> piece, uint32_t count) {
    const int file = creat(path.c_str(), S_IRUSR | S_IWUSR);
    while (count > 0 && write(file, piece.data(), piece.size()) == std::ssize(piece)) --count;
    close(file);
    // Only complete writes lower the count, so a rest above 0 means that one failed or fell short.
    Require(count == 0, "write a file");
}

double ProcessorSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

}  // namespace Bench
