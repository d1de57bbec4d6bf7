#pragma once

#include <climits>

#include "tests/filesystem/package/Storage.h"

namespace Testing {

// The rules of Read, Seek and GetBuffer that every reader keeps once its content is there. The content has at least
// ten bytes, and the reader stands at its start.
inline void ExpectReadsAndSeeks(FileSystem::IReadFile& file, const std::string& content) {
    using namespace FileSystem;
    const auto size = static_cast<int32_t>(content.size());
    ASSERT_EQ(file.GetSize(), content.size());
    EXPECT_EQ(file.GetAvailableSize(), content.size());
    EXPECT_EQ(file.Read(nullptr, 1), 0u);
    EXPECT_EQ(ReadSome(file, 3), content.substr(0, 3));
    EXPECT_TRUE(file.Seek(2, kSeekCurrent));
    EXPECT_EQ(ReadSome(file, 2), content.substr(5, 2));

    // Some readers change their source here, and must keep their place.
    ASSERT_TRUE(file.GetBuffer());
    EXPECT_TRUE(std::string_view(static_cast<const char*>(file.GetBuffer()), content.size()) == content);
    EXPECT_EQ(ReadSome(file, 1), content.substr(7, 1));

    const std::pair<int32_t, int> outside[] = {{-1, kSeekStart},  {size + 1, kSeekStart},  {-9, kSeekCurrent},
                                               {1, kSeekEnd},     {INT_MAX, kSeekCurrent}, {INT_MIN, kSeekEnd},
                                               {0, kSeekEnd + 1}, {0, kSeekStart - 1}};
    for (const auto& [offset, origin] : outside) EXPECT_FALSE(file.Seek(offset, origin)) << offset << ", " << origin;
    EXPECT_EQ(file.Tell(), 8u);

    EXPECT_TRUE(file.Seek(-4, kSeekEnd));
    EXPECT_EQ(ReadSome(file, 100), content.substr(size - 4));
    EXPECT_TRUE(file.Seek(0, kSeekEnd));
    EXPECT_EQ(ReadSome(file, 1), "");
}

inline bool IsTerminated(FileSystem::IReadFile& file) {
    return file.GetBuffer() && static_cast<const char*>(file.GetBuffer())[file.GetSize()] == '\0';
}

}  // namespace Testing
