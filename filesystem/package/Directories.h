#pragma once

#include "filesystem/IFileSystem.h"

namespace FileSystem {

// Both make one level at a time and pass over those that cannot be made, as most exist already. They fail only for
// a null path, or for want of memory for a very long one.
bool MakeDirectories(IMemoryAllocator& allocator, const char* directory);
// Every level but the last, which is the file's own name.
bool MakeParentDirectories(IMemoryAllocator& allocator, const char* file);
// Whether no file can ever be made at the path, as what lies there shows: one of its folders is a file, a folder
// stands at the path itself, or `error`, the system's code for the failure to make it, says that the path is refused.
// Any other failure may pass, as a full disk does.
bool CannotHoldFile(IMemoryAllocator& allocator, const char* file, uint32_t error);

}  // namespace FileSystem
