#include "filesystem/package/StoredForm.h"

#include <algorithm>

#include "filesystem/codec/Scrambler.h"

namespace FileSystem {

Unpacker::Unpacker(Owner owner, const StoredForm& form, Bytes stored, AllocationTag copyTag)
    : m_owner(owner), m_form(form), m_copyTag(copyTag), m_bytes(stored) {}

Unpacker::Result Unpacker::Unpack() {
    const Result result = Open();
    if (result != Result::kOk) return result;
    return Uncompress() ? Result::kOk : Result::kBadBody;
}

Unpacker::Result Unpacker::Open() {
    if (m_form.scrambled && !Unscramble()) return Result::kOutOfMemory;
    if (m_form.checkOut) {
        const std::optional<CHECK_OUT_HEADER> header = CHECK_OUT_HEADER::Parse(m_bytes);
        if (!header) return Result::kBadHeader;
        m_headerSize = header->Size();
    }
    return Result::kOk;
}

bool Unpacker::Unscramble() {
    m_buffer = NewTerminatedBuffer(m_owner.allocator, m_bytes.size(), m_copyTag);
    if (!m_buffer) return false;
    std::copy(m_bytes.begin(), m_bytes.end(), m_buffer.begin());
    m_bytes = m_buffer.Span();
    return DecodeBufferWithFileKey(m_form.id, m_buffer.Span());
}

bool Unpacker::Uncompress(bool keepHeader) {
    if (m_form.method == Compression::kStored) return true;
    const uint32_t headroom = keepHeader ? m_headerSize : 0;
    Buffer content = Compresser(m_owner).Uncompress(Body(), m_form.method, m_form.originalSize, headroom);
    if (!content) return false;
    m_headerSize = headroom;
    ReplaceBody(std::move(content));
    return true;
}

void Unpacker::ReplaceBody(Buffer buffer) {
    std::copy_n(m_bytes.begin(), m_headerSize, buffer.begin());
    m_buffer = std::move(buffer);
    m_bytes = m_buffer.Span();
}

}  // namespace FileSystem
