// Contents and files for tests. A content is a std::string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Testing {

// The same seed gives the same content on every platform.
std::string RandomContent(size_t size, uint32_t seed = 1);
std::string CompressibleContent(size_t size, uint32_t seed = 1);

// Makes the folders on the way.
void SaveFile(const std::string& path, std::string_view content);
std::optional<std::string> LoadFile(const std::string& path);
// In place, so that those who have the file open see it.
void FlipBit(const std::string& path, size_t offset);
// The names of all that lies directly in the folder, in order.
std::vector<std::string> ListFolder(const std::string& path);
// Leaves only what is in use, such as a loaded library.
void RemoveFolder(const std::string& path);

// A new, empty folder that is removed with all it holds.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    // With forward slashes, and none at the end.
    const std::string& Path() const { return m_path; }
    std::string operator/(std::string_view name) const { return m_path + '/' + std::string(name); }

private:
    std::string m_path;
};

}  // namespace Testing
