#pragma once

#include "filesystem/IFileSystem.h"

namespace FileSystem {

// Both make one level at a time and pass over those that cannot be made, as most exist already. They fail only for
// a null path, or for want of memory for a very long one.
bool MakeDirectories(IMemoryAllocator& allocator, const char* directory);
// Every level but the last, which is the file's own name.
bool MakeParentDirectories(IMemoryAllocator& allocator, const char* file);

}  // namespace FileSystem
