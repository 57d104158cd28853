#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/fs/DiskSpace.h"

namespace {

namespace fs = std::filesystem;

// Compared with the standard library's own figures for the same file system:
// capacity is all blocks, free the blocks available to us (not those kept
// for the superuser).
TEST(DiskSpace, GivesTheFileSystemsTotalAndFreeBytes)
{
    const fs::path folder = fs::temp_directory_path();
    uint64_t total = 1, free = 1;
    ASSERT_TRUE(GetDiskFreeSpace(folder.string(), total, free));
    const fs::space_info space = fs::space(folder);
    EXPECT_EQ(total, space.capacity);
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    EXPECT_LE(free, space.free) << "the blocks kept for the superuser are not counted";
    // Other tests may write meanwhile; the figure is the same within that.
    const uint64_t drift = free > space.available ? free - space.available : space.available - free;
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
