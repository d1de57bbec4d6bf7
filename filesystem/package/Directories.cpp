/*
 * Walks the folders of a path from the outermost inwards, either to make them or to find a file
 * that stands where a folder should be. VisitFolders does the walk for both.
 */
#include "filesystem/package/Directories.h"

#include "filesystem/platform/File.h"
#include "filesystem/support/Path.h"
#include "filesystem/support/String.h"

namespace FileSystem {
namespace {

// Each folder on the way to the file, outermost first. False for want of memory.
template <class Visitor>
bool VisitFolders(IMemoryAllocator& allocator, const char* file, Visitor visit) {
    String<260> directory(allocator);
    const std::string_view path = file;
    for (std::string_view rest = path; FindSeparator(rest) != rest.npos;) {
        TakeLevel(rest);
        // The 1 is the separator just passed. For "a/b/c.txt", 9 - 7 - 1 gives "a" and then 9 - 5
        // - 1 gives "a/b".
        if (!directory.Assign(path.substr(0, path.size() - rest.size() - 1))) return false;
        visit(directory.Text());
    }
    return true;
}

}  // namespace

bool MakeParentDirectories(IMemoryAllocator& allocator, const char* file) {
    return file && VisitFolders(allocator, file, Platform::MakeDirectory);
}

bool MakeDirectories(IMemoryAllocator& allocator, const char* directory) {
    if (!MakeParentDirectories(allocator, directory)) return false;
    Platform::MakeDirectory(directory);
    return true;
}

bool CannotHoldFile(IMemoryAllocator& allocator, const char* file, uint32_t error) {
    bool isBlocked = Platform::IsRefusedPath(error) || (Platform::PathExists(file) && !Platform::IsFile(file));
    // An earlier finding is kept, and saves the remaining folders their query.
    VisitFolders(allocator, file, [&](const char* folder) { isBlocked = isBlocked || Platform::IsFile(folder); });
    return isBlocked;
}

}  // namespace FileSystem
