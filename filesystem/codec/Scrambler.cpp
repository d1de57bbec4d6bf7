#include "filesystem/codec/Scrambler.h"

#include <array>
#include <cstring>

#include "filesystem/codec/Checksum.h"

namespace FileSystem {
namespace {

// Changing any of these makes every scrambled file that exists unreadable.
constexpr uint32_t kKeyMix = 0x6A09E667;           // the fraction of the square root of 2
constexpr uint32_t kKeystreamAddend = 0x9E3779B9;  // the fraction of the golden ratio
constexpr uint32_t kStateMultiplier = 1664525;     // with the increment, a generator of full period
constexpr uint32_t kStateIncrement = 1013904223;
constexpr uint32_t kTableSize = 4096;

// The first 4096 outputs of xorshift32 with the shifts 13, 17 and 5, seeded with kKeyMix.
constexpr std::array<uint32_t, kTableSize> kTable = [] {
    std::array<uint32_t, kTableSize> table = {};
    uint32_t x = kKeyMix;
    for (uint32_t& word : table) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        word = x;
    }
    return table;
}();

}  // namespace

bool DecodeBufferWithFileKey(FileId id, MutableBytes buffer) {
    const auto length = static_cast<uint32_t>(buffer.size());
    uint32_t key = Crc32(Crc32(BytesOf(id)) ^ kKeyMix, BytesOf(length));
    ApplyDecodeKey(buffer, key);
    return true;
}

void ApplyDecodeKey(MutableBytes buffer, uint32_t& state) {
    uint32_t stream = state;
    uint8_t* next = buffer.data();

    for (auto countdown = static_cast<uint32_t>(buffer.size() / sizeof stream); countdown-- > 0;) {
        stream = kTable[(stream + countdown) % kTableSize] + kKeystreamAddend;
        uint32_t word;
        std::memcpy(&word, next, sizeof word);
        word ^= stream;
        std::memcpy(next, &word, sizeof word);
        next += sizeof word;
    }

    const MutableBytes tail = buffer.last(buffer.size() % sizeof stream);
    stream ^= kTable[tail.size()];
    for (uint8_t& byte : tail) {
        byte ^= static_cast<uint8_t>(stream);
        stream >>= 8;
    }

    state = state * kStateMultiplier + kStateIncrement;
}

}  // namespace FileSystem
