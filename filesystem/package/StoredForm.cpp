#include "filesystem/package/StoredForm.h"

#include <algorithm>

#include "filesystem/codec/Scrambler.h"

namespace FileSystem {

Unpacker::Unpacker(Owner owner, const StoredForm& form, Bytes stored, AllocationTag copyTag)
    : m_owner(owner), m_form(form), m_copyTag(copyTag), m_bytes(stored) {}

Unpacker::Result Unpacker::Unpack() {
    const Result result = Open();
    return result == Result::kOk ? Uncompress() : result;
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

Unpacker::Result Unpacker::Uncompress(bool keepHeader) {
    if (m_form.method == Compression::kStored) return Result::kOk;
    if (m_form.originalSize == 0) return Result::kBadBody;
    const uint32_t headroom = keepHeader ? m_headerSize : 0;
    Buffer content =
        NewTerminatedBuffer(m_owner.allocator, uint64_t{headroom} + m_form.originalSize, Compresser::kUncompressTag);
    if (!content) return Result::kOutOfMemory;
    if (!Compresser(m_owner).UncompressInto(Body(), m_form.method, content.Span().subspan(headroom))) {
        return Result::kBadBody;
    }
    m_headerSize = headroom;
    ReplaceBody(std::move(content));
    return Result::kOk;
}

void Unpacker::ReplaceBody(Buffer buffer) {
    std::copy_n(m_bytes.begin(), m_headerSize, buffer.begin());
    m_buffer = std::move(buffer);
    m_bytes = m_buffer.Span();
}

}  // namespace FileSystem
