/*
 * Moves small made-up games to the trash with MoveToTrash and reads the result back from disk: the
 * content under files, its record under info. The fixture points XDG_DATA_HOME into a temporary
 * folder, so the home trash starts out empty for each test. That variable belongs to the whole
 * process, so it is set before a test body runs and put back afterwards. One test needs a second
 * writable file system and is skipped where there is none.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/fs/Trash.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string Read(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of the test's own, holding the user's data folder (and so the
// Trash) and the games, on one file system.
class Trash : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/quaylift-trash-XXXXXX";
        Root = mkdtemp(pattern);
        const char* data = std::getenv("XDG_DATA_HOME");
        if (data != nullptr)
            Previous = data;
        // Kept apart from Previous because a variable set to an empty string must be restored as
        // empty, not unset.
        HadData = data != nullptr;
        setenv("XDG_DATA_HOME", (Root / "data").c_str(), 1);
        fs::create_directories(Root / "games/Harbor/media");
        std::ofstream(Root / "games/Harbor/default.xbe") << "xbe";
        std::ofstream(Root / "games/Tide 100%.iso") << "image";
    }
    void TearDown() override
    {
        if (HadData)
            setenv("XDG_DATA_HOME", Previous.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        fs::remove_all(Root);
    }
    fs::path Root;
    std::string Previous;
    bool HadData = false;
};

TEST_F(Trash, FoldersAndFilesGoToTheUsersTrashWithWhereTheyCameFrom)
{
    EXPECT_EQ(HomeTrashFolder(), (Root / "data/Trash").string());
    const fs::path trash = Root / "data/Trash";
    // The record is expected to hold the path with symbolic links resolved, which matters where
    // the temporary folder is reached through one.
    const fs::path games = fs::canonical(Root / "games");

    // The trailing slash is deliberate: the entry must still be named Harbor.
    TrashResult folder = MoveToTrash((Root / "games/Harbor/").string());
    ASSERT_TRUE(folder.Moved) << folder.Failure;
    EXPECT_FALSE(fs::exists(Root / "games/Harbor"));
    EXPECT_EQ(Read(trash / "files/Harbor/default.xbe"), "xbe");
    const std::string info = Read(trash / "info/Harbor.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + (games / "Harbor").string() + "\nDeletionDate=", 0), 0u) << info;
    // The time varies, so only its length is checked; together with the prefix check this leaves
    // no room for extra text after it.
    EXPECT_EQ(info.size(), std::string("[Trash Info]\nPath=\nDeletionDate=2027-01-04T20:00:31\n").size() +
                               (games / "Harbor").string().size());

    ASSERT_TRUE(MoveToTrash((Root / "games/Tide 100%.iso").string()).Moved);
    EXPECT_EQ(Read(trash / "files/Tide 100%.iso"), "image");
    // Only the record is percent-encoded: the space becomes %20 and the percent sign %25, while
    // the name under files stays as it was.
    EXPECT_NE(Read(trash / "info/Tide 100%.iso.trashinfo").find("Path=" + games.string() + "/Tide%20100%25.iso\n"),
              std::string::npos);

    // A second game of the same name takes a name of its own; the first stays.
    fs::create_directories(Root / "games/Harbor");
    std::ofstream(Root / "games/Harbor/default.xbe") << "second";
    ASSERT_TRUE(MoveToTrash((Root / "games/Harbor").string()).Moved);
    EXPECT_EQ(Read(trash / "files/Harbor/default.xbe"), "xbe");
    EXPECT_EQ(Read(trash / "files/Harbor.2/default.xbe"), "second");
    EXPECT_TRUE(fs::exists(trash / "info/Harbor.2.trashinfo"));
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(Trash, WhatCannotGoLeavesNothingBehind)
{
    // In order: a missing game, an empty path, a path ending in "..", and the root folder.
    const struct {
        std::string Path;
    } cases[] = {{(Root / "games/Jade").string()}, {""}, {(Root / "games/..").string()}, {"/"}};
    for (const auto& c : cases) {
        const TrashResult result = MoveToTrash(c.Path);
        EXPECT_FALSE(result.Moved) << c.Path;
        EXPECT_FALSE(result.Failure.empty()) << c.Path;
    }
    const fs::path info = Root / "data/Trash/info";
    // The info folder may have been created or not, but no record may remain without its content.
    EXPECT_TRUE(!fs::exists(info) || fs::is_empty(info));
    EXPECT_TRUE(fs::exists(Root / "games/Harbor/default.xbe"));
}

// A game on another file system than the user's Trash goes to the Trash at
// the top of its own, with the path below that top.
TEST_F(Trash, AGameOnAnotherDiskGoesToThatDisksTrash)
{
    struct stat shm {}, tmp {};
    // Differing st_dev values show that the two folders are on different file systems.
    if (stat("/dev/shm", &shm) != 0 || stat(Root.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    char pattern[] = "/dev/shm/quaylift-trash-XXXXXX";
    const fs::path other = mkdtemp(pattern);
    std::ofstream(other / "Kite.iso") << "kite";
    const TrashResult result = MoveToTrash((other / "Kite.iso").string());
    ASSERT_TRUE(result.Moved) << result.Failure;
    const fs::path top = "/dev/shm";  // the top of a file system mounted there
    const fs::path trash = top / (".Trash-" + std::to_string(getuid()));
    EXPECT_EQ(Read(trash / "files/Kite.iso"), "kite");
    EXPECT_NE(Read(trash / "info/Kite.iso.trashinfo").find("Path=" + other.filename().string() + "/Kite.iso\n"),
              std::string::npos);
    // This trash lies outside Root, where TearDown does not reach, and may hold other entries, so
    // just the two made here are removed.
    fs::remove(trash / "files/Kite.iso");
    fs::remove(trash / "info/Kite.iso.trashinfo");
    fs::remove_all(other);
}

} // namespace
