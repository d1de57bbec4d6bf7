#include "filesystem/package/Directories.h"

#include "filesystem/platform/File.h"
#include "filesystem/support/String.h"

namespace FileSystem {

bool MakeParentDirectories(IMemoryAllocator& allocator, const char* file) {
    if (!file) return false;
    String<260> directory(allocator);
    for (const char* next = file; *next; ++next) {
        if (*next == '/' || *next == '\\') Platform::MakeDirectory(directory.Text());
        if (!directory.AppendChar(*next)) return false;
    }
    return true;
}

bool MakeDirectories(IMemoryAllocator& allocator, const char* directory) {
    if (!MakeParentDirectories(allocator, directory)) return false;
    Platform::MakeDirectory(directory);
    return true;
}

}  // namespace FileSystem
