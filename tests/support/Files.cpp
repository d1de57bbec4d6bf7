#include "tests/support/Files.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace Testing {

std::string RandomContent(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string content(size, '\0');
    for (char& byte : content) byte = static_cast<char>(random());
    return content;
}

std::string CompressibleContent(size_t size, uint32_t seed) {
    constexpr std::array<std::string_view, 8> kWords = {"sword ",  "shield ", "dragon ", "village ",
                                                        "potion ", "quest ",  "the ",    "gold\n"};
    std::mt19937 random(seed);
    std::string content;
    while (content.size() < size) content += kWords[random() % kWords.size()];
    content.resize(size);
    return content;
}

void SaveFile(const std::string& path, std::string_view content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    if (!file.write(content.data(), static_cast<std::streamsize>(content.size())).flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::optional<std::string> LoadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    std::string content(static_cast<size_t>(file.tellg()), '\0');
    if (!file.seekg(0).read(content.data(), static_cast<std::streamsize>(content.size()))) return std::nullopt;
    return content;
}

void FlipBit(const std::string& path, size_t offset) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    const auto flipped = static_cast<char>(file.seekg(static_cast<std::streamoff>(offset)).get() ^ 1);
    if (!file.seekp(static_cast<std::streamoff>(offset)).put(flipped).flush()) {
        throw std::runtime_error("cannot change " + path);
    }
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

void RemoveFolder(const std::string& path) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            RemoveFolder(entry.path().string());
        } else {
            std::filesystem::remove(entry, ignored);
        }
    }
    std::filesystem::remove(path, ignored);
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
