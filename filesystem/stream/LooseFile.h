// Readers and writers of ordinary files on disk. Nothing here logs; a failure gives null and leaves no file open.
#pragma once

#include "filesystem/IFileSystem.h"
#include "filesystem/support/Memory.h"

namespace FileSystem {

// With `async`, a thread of the reader loads the whole file.
Handle<IReadFile> OpenLooseReadFile(IMemoryAllocator& allocator, const char* path, bool async);

// Without `append`, a file that exists is emptied.
Handle<IWriteFile> OpenLooseWriteFile(IMemoryAllocator& allocator, const char* path, bool append);

}  // namespace FileSystem
