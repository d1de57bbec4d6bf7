#include "filesystem/update/net/UpdateProtocol.h"

#include <algorithm>

namespace FileSystem {
namespace {

std::string_view UpToTerminator(Bytes bytes) {
    return AsText(bytes).substr(0, AsText(bytes).find('\0'));
}

}  // namespace

Buffer NewUpdateRequest(IMemoryAllocator& allocator, std::string_view productName, AllocationTag tag) {
    const uint64_t totalLength = uint64_t{sizeof(UpdateRequestHeader)} + productName.size() + 1;
    if (totalLength > UINT16_MAX) return {};
    Buffer request(allocator, totalLength, tag);
    if (!request) return {};

    const UpdateRequestHeader header = {.totalLength = static_cast<uint16_t>(totalLength),
                                        .type = kUpdateQueryType,
                                        .nameLength = static_cast<uint16_t>(productName.size())};
    uint8_t* name = std::copy_n(BytesOf(header).data(), sizeof header, request.data());
    *std::copy(productName.begin(), productName.end(), name) = 0;
    return request;
}

std::optional<std::string_view> ReadEchoedName(ByteReader& body, const UpdateReplyHeader& header) {
    Bytes field;
    if (!body.Take(header.nameLength + 1u, field)) return std::nullopt;
    const std::string_view name = UpToTerminator(field);
    return name.size() < field.size() ? std::optional(name) : std::nullopt;
}

std::optional<UpdateUrlEntry> ReadUrlEntry(ByteReader& body) {
    uint8_t preferred;
    uint16_t length;
    Bytes text;
    if (!body.Read(preferred) || !body.Read(length) || !body.Take(length, text) || !body.Skip(1)) return std::nullopt;
    return UpdateUrlEntry{UpToTerminator(text), preferred != 0};
}

}  // namespace FileSystem
