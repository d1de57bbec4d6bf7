// The way back from an entry's stored bytes to its content: unscramble, pass the check-out header, uncompress.
#pragma once

#include <cstdint>
#include <optional>

#include "filesystem/package/PackageFormat.h"
#include "filesystem/support/Memory.h"
#include "filesystem/support/Owner.h"

namespace FileSystem {

// What has been done to a content.
struct StoredForm {
    static StoredForm Of(const PACKAGE_FILE_INDEX& entry) {
        return {entry.id, entry.originalSize, entry.Method(), entry.IsCheckOut(), entry.IsScrambled()};
    }

    // The content lies in the stored bytes as it is.
    bool IsPlain() const { return method == Compression::kStored && !scrambled; }

    FileId id = 0;
    uint32_t originalSize = 0;
    Compression method = Compression::kStored;
    bool checkOut = false;
    bool scrambled = false;
};

// Undoes a stored form in steps, copying only where a step needs it and freeing each buffer once it is replaced.
// Unpack takes all steps; a caller that needs the header takes Open and then Uncompress.
class Unpacker {
public:
    enum class Result { kOk, kOutOfMemory, kBadHeader, kBadBody };

    // Borrows the bytes and never writes to them. `copyTag` tags the copy that unscrambling needs.
    Unpacker(Owner owner, const StoredForm& form, Bytes stored, AllocationTag copyTag);

    Result Unpack();

    // Unscrambles, and finds the end of the check-out header. Once only.
    Result Open();
    // After Open; does nothing to a body that is not compressed. The header is lost, unless it is asked for.
    Result Uncompress(bool keepHeader = false);
    // Goes on with a buffer that holds a new body behind HeaderSize() unwritten bytes, which receive the header.
    void ReplaceBody(Buffer buffer);

    // It points into the present bytes. Nothing for an entry that has none.
    std::optional<CHECK_OUT_HEADER> Header() const { return CHECK_OUT_HEADER::Parse(m_bytes.first(m_headerSize)); }
    uint32_t HeaderSize() const { return m_headerSize; }
    // What follows the header: after the last step, the content.
    Bytes Body() const { return m_bytes.subspan(m_headerSize); }
    // A body that was never compressed has whatever length the entry gives it.
    bool HasOriginalSize() const { return Body().size() == m_form.originalSize; }

    // The buffer that Body() lies in and stays in; none while the bytes are the borrowed ones. Where the unpacker has
    // made the buffer itself, a 0 byte follows the body.
    Buffer TakeBuffer() { return std::move(m_buffer); }
    bool OwnsBytes() const { return static_cast<bool>(m_buffer); }

private:
    bool Unscramble();

    const Owner m_owner;
    const StoredForm m_form;
    const AllocationTag m_copyTag;
    Buffer m_buffer;
    Bytes m_bytes;  // header and body
    uint32_t m_headerSize = 0;
};

}  // namespace FileSystem
