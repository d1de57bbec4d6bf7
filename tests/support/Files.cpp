/*
 * Makes repeatable test contents and handles the files and folders that hold them. Paths come in
 * as narrow strings, and NarrowPath converts them where std::filesystem has to take them apart or
 * walk them. SaveFile and FlipBit throw on failure, LoadFile returns nothing, and removal ignores
 * errors, so TempFolder's destructor can clean up after a failed test.
 */
#include "tests/support/Files.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace Testing {
namespace {

// A narrow path as Windows reads it, in the system code page, where std::filesystem would read UTF-8.
std::filesystem::path NarrowPath(const std::string& path) {
#ifdef _WIN32
    // The first call only measures the length in wide characters; the second fills a string of
    // exactly that size.
    std::wstring wide(MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(),
                        static_cast<int>(wide.size()));
    return wide;
#else
    return path;
#endif
}

// Works from the leaves up, since a folder can be removed only when empty. Errors are ignored
// entry by entry, so one file in use does not keep the others. A link to a folder is removed
// itself and not followed, which spares what it points to.
void RemoveTree(const std::filesystem::path& path) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            RemoveTree(entry.path());
        } else {
            std::filesystem::remove(entry, ignored);
        }
    }
    std::filesystem::remove(path, ignored);
}

}  // namespace

std::string RandomContent(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string content(size, '\0');
    // The standard fixes the output of mt19937 but not that of its distributions, so the raw
    // numbers are used here, and a plain remainder below.
    for (char& byte : content) byte = static_cast<char>(random());
    return content;
}

std::string CompressibleContent(size_t size, uint32_t seed) {
    constexpr std::array<std::string_view, 8> kWords = {"sword ",  "shield ", "dragon ", "village ",
                                                        "potion ", "quest ",  "the ",    "gold\n"};
    std::mt19937 random(seed);
    std::string content;
    while (content.size() < size) content += kWords[random() % kWords.size()];
    // The last word may overshoot: for size 10, "sword " and "dragon " make 13 characters, of
    // which 3 are cut.
    content.resize(size);
    return content;
}

void SaveFile(const std::string& path, std::string_view content) {
    std::filesystem::create_directories(NarrowPath(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    // Flushing here brings a write error to light while it can still be thrown; the stream's
    // destructor would swallow it.
    if (!file.write(content.data(), static_cast<std::streamsize>(content.size())).flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::optional<std::string> LoadFile(const std::string& path) {
    // Opened at its end, so that tellg gives the size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    std::string content(static_cast<size_t>(file.tellg()), '\0');
    if (!file.seekg(0).read(content.data(), static_cast<std::streamsize>(content.size()))) return std::nullopt;
    return content;
}

void FlipBit(const std::string& path, size_t offset) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    // Flips the lowest bit, so 0x61 becomes 0x60 and a second call restores it. At or past the end
    // of the file get fails, and the stream then refuses the put, which leads to the throw below.
    const auto flipped = static_cast<char>(file.seekg(static_cast<std::streamoff>(offset)).get() ^ 1);
    if (!file.seekp(static_cast<std::streamoff>(offset)).put(flipped).flush()) {
        throw std::runtime_error("cannot change " + path);
    }
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(NarrowPath(path)))
        names.push_back(entry.path().filename().string());
    // The directory iterator promises no order.
    std::ranges::sort(names);
    return names;
}

void RemoveFolder(const std::string& path) {
    RemoveTree(NarrowPath(path));
}

TempFolder::TempFolder() {
    std::random_device random;
    do {
        m_path = (std::filesystem::temp_directory_path() / ("kov-" + std::to_string(random()))).generic_string();
    } while (!std::filesystem::create_directory(m_path));
}

TempFolder::~TempFolder() {
    RemoveFolder(m_path);
}

}  // namespace Testing
