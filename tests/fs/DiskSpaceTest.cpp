#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/fs/DiskSpace.h"

namespace {

namespace fs = std::filesystem;

// Compared with the standard library's own figures for the same file system:
// capacity is all blocks, free all free blocks (not only those free to us).
TEST(DiskSpace, GivesTheFileSystemsTotalAndFreeBytes)
{
    const fs::path folder = fs::temp_directory_path();
    uint64_t total = 1, free = 1;
    ASSERT_TRUE(GetDiskFreeSpace(folder.string(), total, free));
    const fs::space_info space = fs::space(folder);
    EXPECT_EQ(total, space.capacity);
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    EXPECT_GE(free, space.available) << "free counts the blocks kept for the superuser too";
    // Other tests may write meanwhile; the figure is the same within that.
    const uint64_t drift = free > space.free ? free - space.free : space.free - free;
    EXPECT_LT(drift, uint64_t(256) << 20);
}

TEST(DiskSpace, MissingPathFails)
{
    uint64_t total = 1, free = 1;
    EXPECT_FALSE(GetDiskFreeSpace("/no/such/folder/anywhere", total, free));
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(free, 0u);
    EXPECT_FALSE(GetDiskFreeSpace("", total, free));
}

} // namespace
