#include "filesystem/package/Directories.h"

#include "filesystem/platform/File.h"
#include "filesystem/support/Path.h"
#include "filesystem/support/String.h"

namespace FileSystem {

bool MakeParentDirectories(IMemoryAllocator& allocator, const char* file) {
    if (!file) return false;
    String<260> directory(allocator);
    const std::string_view path = file;
    for (std::string_view rest = path; FindSeparator(rest) != rest.npos;) {
        TakeLevel(rest);
        if (!directory.Assign(path.substr(0, path.size() - rest.size() - 1))) return false;
        Platform::MakeDirectory(directory.Text());
    }
    return true;
}

bool MakeDirectories(IMemoryAllocator& allocator, const char* directory) {
    if (!MakeParentDirectories(allocator, directory)) return false;
    Platform::MakeDirectory(directory);
    return true;
}

}  // namespace FileSystem
