// The update-server query on the wire: one request and one reply on one connection.
//
//     request   UpdateRequestHeader, the product name, a 0 byte
//     reply     UpdateReplyHeader, the product name, a 0 byte, and then for each base URL:
//               u8 preferred, u16 length, the text, a terminator
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "filesystem/support/Bytes.h"
#include "filesystem/support/Memory.h"

namespace FileSystem {

inline constexpr uint16_t kUpdateQueryType = 6;

struct UpdateRequestHeader {
    uint16_t totalLength;
    uint16_t type;
    uint16_t nameLength;
};
static_assert(sizeof(UpdateRequestHeader) == 6);

struct UpdateReplyHeader {
    bool IsGood() const { return type == kUpdateQueryType && totalLength > sizeof *this && flag != 0 && urlCount != 0; }
    // Of a good header.
    uint32_t BodySize() const { return totalLength - sizeof *this; }

    uint16_t totalLength;
    uint16_t type;
    uint32_t version;  // of the version file
    uint32_t size;     // of its download
    uint32_t thirdValue;
    uint8_t flag;
    uint8_t urlCount;
    uint16_t nameLength;
};
static_assert(sizeof(UpdateReplyHeader) == 20);

struct UpdateUrlEntry {
    std::string_view url;  // points into the body
    bool preferred;
};

// Empty without memory, and for a name that the length fields cannot hold.
Buffer NewUpdateRequest(IMemoryAllocator& allocator, std::string_view productName, AllocationTag tag);

// A body is read with these two: the name, then as many entries as the header counts. Neither passes its end.
std::optional<std::string_view> ReadEchoedName(ByteReader& body, const UpdateReplyHeader& header);
std::optional<UpdateUrlEntry> ReadUrlEntry(ByteReader& body);

}  // namespace FileSystem
