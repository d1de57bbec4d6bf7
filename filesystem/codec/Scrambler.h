// Hides contents from a casual look. It is not encryption: the key follows from the file's id and size.
// Both operations are their own inverse, and both are part of the stored format.
#pragma once

#include <cstdint>

#include "filesystem/IFileSystem.h"
#include "filesystem/support/Bytes.h"

namespace FileSystem {

// Always true.
bool DecodeBufferWithFileKey(FileId id, MutableBytes buffer);

// XORs the buffer with the keystream of `state`, and steps the state once.
void ApplyDecodeKey(MutableBytes buffer, uint32_t& state);

}  // namespace FileSystem
