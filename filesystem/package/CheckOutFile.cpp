/*
 * Compares a checked-out file on disk with its expected size and CRC, and replaces it. SetPath
 * comes first: it joins folder and relative path, and records whether StaysInsideFolder accepts
 * the result. WriteUnpackagedFile then makes the parent folders, has MoveToRemovedFiles clear the
 * path, and writes the content before it sets attributes and time. What cannot be deleted is
 * renamed into a folder for removed files.
 */
#include "filesystem/package/CheckOutFile.h"

#include <algorithm>
#include <cstdio>

#include "filesystem/codec/Checksum.h"
#include "filesystem/package/Directories.h"
#include "filesystem/platform/File.h"
#include "filesystem/support/FileName.h"
#include "filesystem/support/Path.h"

namespace FileSystem {
namespace {

constexpr auto kNowhere = std::string_view::npos;

// Windows drops these at a name's end, so ".. " and the like may stand for "..".
constexpr std::string_view kDroppedAtEnd = ". ";
constexpr std::string_view kRemovedFilesFolder = "removed_files/";
constexpr int kRemovedFileNumbers = 1000;
constexpr uint32_t kCompareChunkSize = 4096;

// Windows finds a device in every folder, whatever blanks and extension follow its name.
bool IsDeviceName(std::string_view level) {
    // "NUL .txt" is cut to "NUL " at the dot, and then to "NUL".
    std::string_view stem = level.substr(0, level.find('.'));
    while (stem.ends_with(' ')) stem.remove_suffix(1);

    constexpr std::string_view kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"};
    if (std::ranges::any_of(kDevices, [&](std::string_view device) { return IsSameName(stem, device); })) return true;

    // The superscripts 1 to 3 count as digits too: one byte in the Western code pages, and two in UTF-8.
    constexpr std::string_view kPortDigits = "0123456789\xB9\xB2\xB3";
    const std::string_view kind = stem.substr(0, 3);
    std::string_view number = stem.substr(kind.size());
    // In UTF-8 a superscript is 0xC2 and then the byte that the code pages use, so dropping the
    // lead leaves one digit either way. "com10" keeps two and is an ordinary name.
    if (number.starts_with('\xC2')) number.remove_prefix(1);
    return (IsSameName(kind, "com") || IsSameName(kind, "lpt")) && number.size() == 1 &&
           kPortDigits.find(number[0]) != kNowhere;
}

bool IsOnlyDotsAndBlanks(std::string_view level) {
    return level.find_first_not_of(kDroppedAtEnd) == kNowhere;
}

// True once nothing is at the path.
bool RemoveIfThere(const char* path) {
    return Platform::RemoveFile(path) || !Platform::PathExists(path);
}

}  // namespace

bool StaysInsideFolder(std::string_view path) {
    // A leading separator or a drive's colon would leave the folder, and a zero byte would end the
    // path early for the system.
    if (FindSeparator(path) == 0 || path.find(':') != kNowhere || path.find('\0') != kNowhere ||
        !HasWholeCharacters(path)) {
        return false;
    }
    // "a/./b.txt" holds, "a/.. /b.txt" fails at its second level, and "./" fails because it names
    // nothing.
    bool hasName = false;
    while (!path.empty()) {
        const std::string_view level = TakeLevel(path);
        if (level.empty() || level == ".") continue;
        if (IsOnlyDotsAndBlanks(level) || IsDeviceName(level)) return false;
        hasName = true;
    }
    return hasName;
}

std::string_view FirstName(std::string_view path) {
    std::string_view name;
    while (name.empty() && !path.empty()) {
        name = TakeLevel(path);
        // For a level of dots alone the search gives npos, and npos + 1 is 0: "./data. /x" skips
        // the "." and gives "data".
        name = name.substr(0, name.find_last_not_of(kDroppedAtEnd) + 1);
    }
    return name;
}

// A path that leads outside still gives true; IsInsideFolder tells that. The path is appended, so
// an object takes one call.
bool CheckOutFile::SetPath(std::string_view relativePath) {
    if (!m_path.AppendAll({m_folder, relativePath})) return false;
    // The copy is what is checked: the bytes in a package can change under a view.
    m_isInsideFolder = RelativePath().size() == relativePath.size() && StaysInsideFolder(RelativePath());
    return true;
}

bool CheckOutFile::IsCurrent(uint32_t size, uint32_t crc) const {
    Platform::Stream file(m_path.Text(), Platform::Stream::Mode::kRead);
    if (file.Size() != size) return false;
    // An empty file skips the loop and matches a CRC of 0, as Crc32 gives for no bytes. 10000
    // bytes are read as 4096, 4096 and 1808.
    uint32_t found = 0;
    uint8_t chunk[kCompareChunkSize];
    while (size > 0) {
        const uint32_t count = std::min(size, kCompareChunkSize);
        if (file.Read(chunk, count) != count) return false;
        found = Crc32(found, {chunk, count});
        size -= count;
    }
    return found == crc;
}

bool CheckOutFile::WriteUnpackagedFile(Bytes content, uint32_t attributes, uint64_t time) const {
    const char* path = m_path.Text();
    const Way way = MakeParentDirectories(m_owner.allocator, path) ? MoveToRemovedFiles() : Way::kNoMemory;
    if (way == Way::kNoMemory) {
        m_owner.log.Log(kLogError, "There is not enough memory to write unpackaged file %s.", path);
        return false;
    }
    if (way == Way::kBlocked) {
        m_owner.log.Log(kLogError, "Remove unpackaged file failed when write unpackaged file %s.", path);
        return false;
    }
    Platform::Stream file(path, Platform::Stream::Mode::kWrite);
    if (!file.IsOpen()) {
        m_owner.log.Log(kLogError, "Open write file failed when process downloaded unpackaged file %s.", path);
        return false;
    }
    const auto size = static_cast<uint32_t>(content.size());
    const bool isWritten = (size == 0 || file.Write(content.data(), size) == size) && file.Flush();
    // Closed before both ways on, which work by path: on Windows an open handle can stop the
    // removal, and a late write could change the time set below.
    file.Close();
    if (!isWritten) {
        m_owner.log.Log(kLogError, "Write file failed when process downloaded unpackaged file %s.", path);
        Platform::RemoveFile(path);
        return false;
    }
    Platform::SetAttributesAndTime(path, attributes, time);
    return true;
}

// Clears the path. Windows does not delete a program that is running, but lets it be renamed.
CheckOutFile::Way CheckOutFile::MoveToRemovedFiles() const {
    if (RemoveIfThere(m_path.Text())) return Way::kClear;

    String<260> target(m_owner.allocator);
    if (!target.AppendAll({m_folder, kRemovedFilesFolder, LastLevel(m_path.View())}) ||
        !MakeParentDirectories(m_owner.allocator, target.Text())) {
        return Way::kNoMemory;
    }

    const auto moveToTarget = [&] {
        // The rename's own result is not used: what counts is that the path is empty afterwards.
        // While the target cannot be cleared, no rename is tried and the next number gets its
        // turn.
        if (RemoveIfThere(target.Text())) Platform::RenameFile(m_path.Text(), target.Text());
        return !Platform::PathExists(m_path.Text());
    };
    if (moveToTarget()) return Way::kClear;
    const uint32_t plainLength = target.Length();
    for (int number = 0; number < kRemovedFileNumbers; ++number) {
        char digits[12];
        std::snprintf(digits, sizeof digits, "%d", number);
        // Each number replaces the one before: app.exe0 is followed by app.exe1, not app.exe01.
        target.Truncate(plainLength);
        if (!target.Append(digits)) return Way::kNoMemory;
        if (moveToTarget()) return Way::kClear;
    }
    return Way::kBlocked;
}

}  // namespace FileSystem
