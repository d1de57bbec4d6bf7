/*
 * Maps files read-only in views, writes files by repeating one piece, and reads the processor time
 * this process has used. A BareFile holds on to the mapping alone, and whoever calls Map hands the
 * view back to Unmap.
 */
#include <windows.h>

#include <bit>

#include "bench/Measure.h"
#include "bench/System.h"

namespace Bench {

BareFile::BareFile(const std::string& path) {
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    m_handle = reinterpret_cast<intptr_t>(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    // The mapping keeps the file open by itself, so this handle can go at once.
    CloseHandle(file);
    Require(m_handle != 0, "open a file");

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    m_granularity = system.dwAllocationGranularity;
}

BareFile::~BareFile() {
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

void* BareFile::Map(uint32_t offset, uint32_t length) const {
    // Windows accepts only offsets that are multiples of the allocation granularity. A length of 0
    // maps through to the end of the file.
    void* base = MapViewOfFile(reinterpret_cast<HANDLE>(m_handle), FILE_MAP_READ, 0, offset, length);
    Require(base != nullptr, "map a view");
    return base;
}

void BareFile::Unmap(void* base, uint32_t /*length*/) {
    UnmapViewOfFile(base);
}

void WriteRepeated(const std::string& path, std::span<const uint8_t> piece, uint32_t count) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // count falls only after a successful write, so a remainder means failure.
    for (DWORD written; count > 0 && WriteFile(file, piece.data(), piece.size(), &written, nullptr);) --count;
    CloseHandle(file);
    Require(count == 0, "write a file");
}

double ProcessorSeconds() {
    constexpr double kTicksPerSecond = 1e7;
    FILETIME created, exited, kernel, user;
    Require(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user), "read the processor time");
    // FILETIME counts steps of 100 ns: 15,000,000 kernel and 5,000,000 user ticks give 2.0
    // seconds.
    return (std::bit_cast<uint64_t>(kernel) + std::bit_cast<uint64_t>(user)) / kTicksPerSecond;
}

}  // namespace Bench
