// The operating system's own calls, for the references. They share no code with the product.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Bench {

// A file that is open for mapping.
class BareFile {
public:
    explicit BareFile(const std::string& path);
    BareFile(const BareFile&) = delete;
    BareFile& operator=(const BareFile&) = delete;
    ~BareFile();

    // Maps the range for as long as `use` runs.
    void WithView(uint32_t offset, uint32_t size, const auto& use) const {
        const uint32_t lead = offset % m_granularity;
        void* base = Map(offset - lead, lead + size);
        use(std::span(static_cast<const uint8_t*>(base) + lead, size));
        Unmap(base, lead + size);
    }

private:
    void* Map(uint32_t offset, uint32_t length) const;
    static void Unmap(void* base, uint32_t length);

    intptr_t m_handle;
    uint32_t m_granularity;
};

// Makes a file of so many copies of the piece, with one unbuffered write for each.
void WriteRepeated(const std::string& path, std::span<const uint8_t> piece, uint32_t count);

// What all threads of this process have used so far, in the kernel too.
double ProcessorSeconds();

}  // namespace Bench
