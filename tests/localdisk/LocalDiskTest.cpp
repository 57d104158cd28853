// LocalDisk on real folder trees in a temporary folder.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/Config.h"
#include "localdisk/LocalDisk.h"
#include "platform/fs/CurrentDirectory.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder built from lines:
//   "d a/b"        a folder
//   "f a/b/x 5"    a file of 5 bytes
//   "l a/ln -> ../t"  a symbolic link to "../t"
// (names may hold blanks)
// The current directory is put back and everything removed at the end, with
// permissions and immutable flags undone first.
class Tree {
public:
    // Saves the current directory before a test moves it, since entering and listing folders
    // change it for the whole process.
    Tree() : previous_(GetCurrentDirectory())
    {
        // mkdtemp overwrites the six X's in place, so the pattern must be a writable string; root_
        // takes it only once the call has succeeded.
        std::string pattern = (fs::temp_directory_path() / "quaylift-disk-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    // The order matters: leave the tree, lift what blocks deletion, then delete. Errors from the
    // removal are swallowed because a destructor must not throw.
    ~Tree()
    {
        // A test may end with the current directory inside the tree. Removing that folder would
        // leave the process without a valid current directory for the next test.
        SetCurrentDirectory(previous_);
        // Not even the superuser can unlink a file while its immutable flag is set, so the flags
        // go before remove_all.
        for (const std::string& path : immutable_)
            SetImmutable(path, false);
        // An ordinary user cannot empty a folder that lacks write permission, such as one left at
        // 0555 or 0 by a test.
        MakeRemovable(root_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // An empty argument gives the root without a trailing separator, so the result can be compared
    // directly with GetCurrentDirectory.
    std::string Path(const std::string& relative = "") const
    {
        return relative.empty() ? root_ : root_ + "/" + relative;
    }

    // Lines are carried out in order, so a folder has to be listed before what it holds. A failed
    // line is reported with its text and building goes on with the next one.
    void Build(const std::vector<std::string>& lines) const
    {
        for (const std::string& line : lines) {
            const char kind = line.at(0);
            std::string name = line.substr(2);
            std::string extra;
            // Folder lines have no separator and their whole rest is the name. For "f game/file 1"
            // the name becomes "game/file" and extra becomes "1".
            const std::string separator = kind == 'l' ? " -> " : kind == 'f' ? " " : "";
            // Searching from the right takes the last separator, which is what lets a file name
            // hold blanks: "f My File 5" splits into "My File" and "5".
            const std::size_t split = separator.empty() ? name.npos : name.rfind(separator);
            if (split != name.npos) {
                extra = name.substr(split + separator.size());
                name.resize(split);
            }
            const std::string path = Path(name);
            if (kind == 'd') {
                EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << line;
            } else if (kind == 'f') {
                // A size of 0 is valid: the file is created, and the write of no bytes returns 0,
                // which matches.
                const uint64_t size = std::stoull(extra);
                int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                EXPECT_GE(fd, 0) << line;
                const std::string bytes(size, 'x');
                EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(size)) << line;
                close(fd);
            } else if (kind == 'l') {
                // The target is stored as written, so the system resolves a relative one from the
                // folder that holds the link, not from the root of the tree.
                EXPECT_EQ(symlink(extra.c_str(), path.c_str()), 0) << line;
            } else {
                ADD_FAILURE() << "bad tree line " << line;
            }
        }
    }

    bool Exists(const std::string& relative) const
    {
        // lstat looks at the entry itself, so a broken link still exists here, and a link whose
        // target is gone is not mistaken for a removed one.
        struct stat info {};
        return lstat(Path(relative).c_str(), &info) == 0;
    }

    // Makes a file that this process cannot delete: as a normal user, by
    // taking write permission from its folder; as the superuser (who may
    // delete in any folder), with the file system's immutable flag.
    bool MakeUndeletable(const std::string& relative, std::string& how)
    {
        // On false the test should be skipped, not failed. The variable how is set before the
        // attempt so that the skip message can name what was tried.
        const std::string path = Path(relative);
        if (geteuid() != 0) {
            how = "folder without write permission";
            // Unlinking needs write permission on the containing folder, not on the file. Nothing
            // is recorded for this case because MakeRemovable resets the modes of the tree's
            // folders anyway.
            return chmod(fs::path(path).parent_path().c_str(), 0555) == 0;
        }
        how = "immutable flag";
        if (!SetImmutable(path, true))
            return false;
        // Recorded only after the flag was set; the destructor clears the flag on exactly these
        // paths.
        immutable_.push_back(path);
        return true;
    }

private:
    static bool SetImmutable(const std::string& path, bool on)
    {
        // O_NOFOLLOW makes the open fail on a link instead of flagging its target, and O_NONBLOCK
        // keeps it from waiting if the path is a named pipe.
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return false;
        int flags = 0;
        // Setting replaces the whole flag word, so the present flags are read first and just the
        // immutable bit is changed.
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close(fd);
        return ok;
    }

    // Works from the top down: a folder must be readable and enterable before its entries can be
    // listed and their modes changed.
    static void MakeRemovable(const std::string& folder)
    {
        chmod(folder.c_str(), 0700);
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            // is_directory follows links, so links are ruled out separately. Otherwise a link such
            // as "self -> ." would recurse into the same folder, and a link to "/" would lead out
            // of the tree.
            if (it->is_directory(error) && !it->is_symlink(error))
                MakeRemovable(it->path().string());
        }
    }

    std::string previous_;
    std::string root_;
    // Full paths, usable after the current directory has changed.
    std::vector<std::string> immutable_;
};

// Folder entries come in no fixed order, so listings are copied and sorted before they are
// compared with an expected list.
std::vector<std::string> Sorted(const FolderList& list)
{
    std::vector<std::string> names(list.begin(), list.end());
    std::sort(names.begin(), names.end());
    return names;
}

// Turns the entries into pairs, which sort by name and then size and can be compared with brace
// lists in the tests.
std::vector<std::pair<std::string, uint64_t>> Sorted(const FileList& list)
{
    std::vector<std::pair<std::string, uint64_t>> files;
    for (const FileEntry& entry : list)
        files.emplace_back(entry.Name, entry.Size);
    std::sort(files.begin(), files.end());
    return files;
}

// ---------------------------------------------------------------- entering

TEST(LocalDisk, EnterDirectory)
{
    Tree tree;
    // The file lies inside the folder so that one row can enter a path that exists but is no
    // folder. That row pins down an unexpected rule: the result is true, yet the current directory
    // stays where it was.
    tree.Build({"d game", "f game/file 1"});
    const struct {
        const char* what;
        std::string path;
        bool result;
        std::string currentAfter;  // relative to the tree; "-" = unchanged
    } rows[] = {
        {"a folder", tree.Path("game"), true, "game"},
        {"a folder with a trailing separator", tree.Path("game/"), true, "game"},
        {"a missing path", tree.Path("missing"), false, "-"},
        {"an empty path", "", false, "-"},
        {"a file", tree.Path("game/file"), true, "-"},
    };
    LocalDisk disk(nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Earlier rows move into "game", so every row has to start again from the root of the
        // tree; otherwise "unchanged" could not be checked.
        ASSERT_TRUE(SetCurrentDirectory(tree.Path()));
        EXPECT_EQ(disk.EnterDirectory(row.path), row.result);
        // The row with "game/" expects "game": the trailing separator does not show in the current
        // directory.
        EXPECT_EQ(GetCurrentDirectory(), row.currentAfter == "-" ? tree.Path() : tree.Path(row.currentAfter));
    }
}

TEST(LocalDisk, MakeDirectoryKeepsTheSystemError)
{
    Tree tree;
    LocalDisk disk(nullptr);
    EXPECT_EQ(disk.MakeDirectory(tree.Path("new")), 0);
    EXPECT_TRUE(fs::is_directory(tree.Path("new")));
    // Clearing errno first proves that the value checked below comes from this call and is not
    // left over.
    errno = 0;
    EXPECT_EQ(disk.MakeDirectory(tree.Path("new")), -1);
    EXPECT_EQ(errno, EEXIST);
    errno = 0;
    // The parent is missing too and is not created on the way, so the call fails with ENOENT.
    EXPECT_EQ(disk.MakeDirectory(tree.Path("missing/new")), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(LocalDisk, DeleteLocalFileIgnoresTheOutcome)
{
    Tree tree;
    tree.Build({"f file 3", "d folder"});
    LocalDisk disk(nullptr);
    // The result is true in the three cases tried here: deleted, already gone and not a file. A
    // caller cannot learn from it whether the file went, so the test looks at the tree.
    EXPECT_TRUE(disk.DeleteLocalFile(tree.Path("file")));
    EXPECT_FALSE(tree.Exists("file"));
    EXPECT_TRUE(disk.DeleteLocalFile(tree.Path("file"))) << "already gone";
    EXPECT_TRUE(disk.DeleteLocalFile(tree.Path("folder"))) << "not a file";
    EXPECT_TRUE(tree.Exists("folder"));
}

// ---------------------------------------------------------------- sizes

struct SizeRow {
    const char* what;
    std::vector<std::string> tree;  // below the temporary folder; the game is "game"
    // The expected total for "game". A missing folder and an empty one both give 0, so the size
    // alone does not tell them apart.
    uint64_t bytes;
};

// Links to files count with the size of their target: t holds 10 bytes and ln counts another 10,
// which makes 20. Links to folders add nothing, so A and B linking each other give 1 + 2 = 3 and
// the walk still ends.
const SizeRow SizeRows[] = {
    {"an empty folder", {"d game"}, 0},
    {"a missing folder", {}, 0},
    {"a file and a subfolder with a file", {"d game", "f game/a 3", "d game/sub", "f game/sub/b 5"}, 8},
    {"hidden entries count", {"d game", "f game/.h 2", "d game/.d", "f game/.d/x 4"}, 6},
    {"deep nesting", {"d game", "d game/a", "d game/a/b", "d game/a/b/c", "f game/a/b/c/x 7", "f game/a/y 1"}, 8},
    {"empty files and folders", {"d game", "f game/e 0", "d game/d", "d game/d/d"}, 0},
    {"a link to a file counts the file", {"d game", "f game/t 10", "l game/ln -> t"}, 20},
    {"a broken link counts nothing", {"d game", "f game/a 3", "l game/bad -> nowhere"}, 3},
    // The size is what a copy sends (LocalGameWalk.h): a folder outside the
    // game is not sent, however many links lead to it.
    {"a linked folder outside counts nothing", {"d game", "f game/a 3", "d outside", "f outside/o 100", "l game/ln -> ../outside"}, 3},
    {"a folder outside reached twice counts nothing", {"d game", "d outside", "f outside/o 100", "l game/l1 -> ../outside", "l game/l2 -> ../outside"}, 0},
    {"a link to a file outside counts nothing", {"d game", "f game/a 3", "f big 1000", "l game/big -> ../big"}, 3},
    {"a link to the folder itself", {"d game", "f game/a 3", "l game/me -> ."}, 3},
    {"a link to the folder above", {"d game", "f game/a 3", "f big 1000", "l game/up -> .."}, 3},
    {"a link to the root", {"d game", "f game/a 3", "l game/root -> /"}, 3},
    {"two folders linking each other", {"d game", "d game/A", "d game/B", "f game/A/x 1", "f game/B/y 2",
                                        "l game/A/toB -> ../B", "l game/B/toA -> ../A"}, 3},
};

TEST(LocalDisk, GetTreeSize)
{
    // One LocalDisk serves all rows while the tree is new for each, so a total carried over from
    // an earlier call would show up as a wrong size.
    LocalDisk disk(nullptr);
    for (const SizeRow& row : SizeRows) {
        SCOPED_TRACE(row.what);
        Tree tree;
        tree.Build(row.tree);
        EXPECT_EQ(disk.GetTreeSize(tree.Path("game")), row.bytes);
        EXPECT_EQ(disk.GetTreeSize(tree.Path("game/")), row.bytes) << "with a trailing separator";
    }
}

TEST(LocalDisk, GetTreeSizeCountsSixtyFourBits)
{
    Tree tree;
    tree.Build({"d game", "f game/small 3"});
    // 5 GiB is 5368709120 bytes, beyond the 4294967296 that 32 bits can count; a 32-bit total
    // would wrap round to 1 GiB.
    const uint64_t big = 5ull << 30;  // sparse: takes no room on the disk
    // Emptying the small file makes the expected total exactly the size of the big one, and gives
    // the listing below a file of size 0.
    ASSERT_EQ(truncate(tree.Path("game/small").c_str(), 0), 0);
    int fd = open(tree.Path("game/big.iso").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate extends the file without writing data, so the test stays quick and the size still
    // reads as 5 GiB.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(big)), 0);
    close(fd);
    LocalDisk disk(nullptr);
    EXPECT_EQ(disk.GetTreeSize(tree.Path("game")), big);
    FileList files;
    disk.ListFiles(tree.Path("game"), files);
    EXPECT_EQ(Sorted(files), (std::vector<std::pair<std::string, uint64_t>>{{"big.iso", big}, {"small", 0}}));
}

TEST(LocalDisk, GetTreeSizeOfARelativePath)
{
    Tree tree;
    tree.Build({"d game", "f game/a 3", "d game/sub", "f game/sub/b 5"});
    // A relative path is taken from the current directory, so the tree has to be current before
    // the call. The result is 3 + 5 = 8.
    ASSERT_TRUE(SetCurrentDirectory(tree.Path()));
    LocalDisk disk(nullptr);
    EXPECT_EQ(disk.GetTreeSize("game"), 8u);
}

// ---------------------------------------------------------------- listings

struct ListRow {
    const char* what;
    std::vector<std::string> tree;
    // Both expected lists must be written in sorted byte order, because they are compared with the
    // output of Sorted; "*.*" therefore comes before ".profile".
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, uint64_t>> files;
};

// A broken link is listed as a file of size 0, and a link to a folder outside is listed as a
// subfolder although GetTreeSize counts nothing for it. Links to the game folder itself or to one
// above it appear in neither list, which keeps a caller that descends into subfolders from going
// round in circles.
const ListRow ListRows[] = {
    {"an empty folder", {"d game"}, {}, {}},
    {"folders and files apart", {"d game", "d game/a", "d game/b", "f game/x 1", "f game/y 22", "f game/a/deeper 5"},
     {"a", "b"}, {{"x", 1}, {"y", 22}}},
    {"hidden names and names like the patterns", {"d game", "d game/.hidden", "f game/.profile 3", "f game/*.* 4",
                                                   "f game/noext 5", "d game/dir.iso"},
     {".hidden", "dir.iso"}, {{"*.*", 4}, {".profile", 3}, {"noext", 5}}},
    {"blanks and eight-bit bytes", {"d game", "d game/My\xe9 Saves", "f game/a\\b 2"}, {"My\xe9 Saves"}, {{"a\\b", 2}}},
    {"links are what they point to", {"d game", "f game/t 10", "l game/lt -> t", "l game/bad -> nowhere", "d outside",
                                      "l game/lo -> ../outside"},
     {"lo"}, {{"bad", 0}, {"lt", 10}, {"t", 10}}},
    {"a link up the tree is no subfolder", {"d game", "d game/sub", "l game/me -> .", "l game/up -> ..", "l game/root -> /",
                                            "l game/sub/back -> .."},
     {"sub"}, {}},
};

TEST(LocalDisk, ListsNeverHoldDotEntriesAndKeepFilesFromFolders)
{
    LocalDisk disk(nullptr);
    for (const ListRow& row : ListRows) {
        SCOPED_TRACE(row.what);
        Tree tree;
        tree.Build(row.tree);
        FolderList folders;
        FileList files;
        disk.ListSubdirectories(tree.Path("game"), folders);
        // Listing has a lasting effect that callers can see: the listed folder stays the current
        // directory afterwards.
        EXPECT_EQ(GetCurrentDirectory(), tree.Path("game"));
        disk.ListFiles(tree.Path("game"), files);
        EXPECT_EQ(Sorted(folders), row.folders);
        EXPECT_EQ(Sorted(files), row.files);
    }
}

TEST(LocalDisk, ListsAppendToTheCallersList)
{
    Tree tree;
    tree.Build({"d game", "d game/sub", "f game/f 4"});
    LocalDisk disk(nullptr);
    // The lists start with an entry of their own to show that a listing adds behind what is there
    // and does not clear it. A caller who reuses a list must empty it first.
    FolderList folders{"kept"};
    FileList files{{"kept", 9}};
    // Comparing addresses shows that the returned reference is the caller's own list and not a
    // copy.
    EXPECT_EQ(&disk.ListSubdirectories(tree.Path("game"), folders), &folders);
    EXPECT_EQ(&disk.ListFiles(tree.Path("game"), files), &files);
    EXPECT_EQ(folders, (FolderList{"kept", "sub"}));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.front().Name, "kept");
    EXPECT_EQ(files.back().Name, "f");
    EXPECT_EQ(files.back().Size, 4u);
}

// A path that cannot be listed gives nothing and never the listing of the
// folder that happened to be current.
TEST(LocalDisk, WhatCannotBeEnteredListsNothing)
{
    Tree tree;
    // The root holds a file "stray" and a folder "game". If a listing fell back to the current
    // directory, these would turn up in the results.
    tree.Build({"d game", "f game/file 3", "d game/sub", "f stray 1"});
    LocalDisk disk(nullptr);
    // The path of a file is the telling case: EnterDirectory returns true for it without moving,
    // so its result alone does not show that the folder was entered.
    for (const std::string& path : {tree.Path("missing"), tree.Path("game/file"), std::string()}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(SetCurrentDirectory(tree.Path()));
        FolderList folders{"kept"};
        FileList files;
        disk.ListSubdirectories(path, folders);
        disk.ListFiles(path, files);
        EXPECT_EQ(folders, FolderList{"kept"});
        EXPECT_TRUE(files.empty());
        // The path of a file counts 0, although the file itself holds 3 bytes.
        EXPECT_EQ(disk.GetTreeSize(path), 0u);
        EXPECT_EQ(GetCurrentDirectory(), tree.Path());
    }
}

TEST(LocalDisk, UnreadableFolderListsNothing)
{
    // Permission bits do not stop the superuser from reading, so the modes set below would have no
    // effect.
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every folder";
    Tree tree;
    tree.Build({"d game", "d game/locked", "f game/locked/x 5", "f game/y 2", "d game/opaque", "f game/opaque/z 7"});
    ASSERT_EQ(chmod(tree.Path("game/locked").c_str(), 0), 0);
    ASSERT_EQ(chmod(tree.Path("game/opaque").c_str(), 0311), 0);  // enterable, not readable
    LocalDisk disk(nullptr);
    FolderList folders;
    FileList files;
    disk.ListSubdirectories(tree.Path("game/locked"), folders);
    disk.ListFiles(tree.Path("game/opaque"), files);
    EXPECT_TRUE(folders.empty());
    EXPECT_TRUE(files.empty());
    // Only y with its 2 bytes counts. The 5 bytes in locked and the 7 in opaque drop out without
    // spoiling the rest of the total.
    EXPECT_EQ(disk.GetTreeSize(tree.Path("game")), 2u);
}

// ---------------------------------------------------------------- deleting

const std::vector<std::string> NestedGame = {
    "d game", "f game/default.xbe 100", "f game/.hidden 1", "d game/empty", "d game/media", "f game/media/a.xmv 50",
    "d game/media/deeper", "f game/media/deeper/b 7", "d game/media/deeper/empty", "f game/media/deeper/c 0",
    "l game/broken -> nowhere", "l game/self -> .",
};

TEST(LocalDisk, DeleteTreeEmptiesTheFolderAndLeavesItCurrent)
{
    Tree tree;
    tree.Build(NestedGame);
    LocalDisk disk(nullptr);
    // The tree holds a link to the folder itself and a broken one. Both must be removed as
    // entries: following the first would lead back into the folder being emptied.
    EXPECT_TRUE(disk.DeleteTree(tree.Path("game")));
    EXPECT_TRUE(fs::is_directory(tree.Path("game")));
    EXPECT_TRUE(fs::is_empty(tree.Path("game")));
    // DeleteTree empties the folder but keeps it, and leaves the process inside it;
    // DeleteGameFolder goes further and removes the folder too.
    EXPECT_EQ(GetCurrentDirectory(), tree.Path("game"));
}

TEST(LocalDisk, DeleteGameFolderRemovesANestedTreeWhateverTheTrailingSeparators)
{
    LocalDisk disk(nullptr);
    // A tree is built anew for each form of the path because the call uses it up.
    for (const char* trailing : {"", "/", "///"}) {
        SCOPED_TRACE(std::string("trailing ") + trailing);
        Tree tree;
        tree.Build(NestedGame);
        // The neighbour must survive. It would be lost if cutting the separators also cut the last
        // name and the delete worked on the parent folder.
        tree.Build({"d neighbour", "f neighbour/keep 1"});
        EXPECT_TRUE(disk.DeleteGameFolder(tree.Path("game") + trailing));
        EXPECT_FALSE(tree.Exists("game"));
        EXPECT_TRUE(tree.Exists("neighbour/keep"));
        // The folder that was entered for deleting is gone, so the process ends in the root
        // directory and not in a removed one.
        EXPECT_EQ(GetCurrentDirectory(), "/");
    }
}

TEST(LocalDisk, DeleteGameFolderOfARelativePath)
{
    Tree tree;
    tree.Build(NestedGame);
    ASSERT_TRUE(SetCurrentDirectory(tree.Path()));
    LocalDisk disk(nullptr);
    // The relative path means the game only while the tree is current, and the call ends in "/".
    // It therefore has to keep pointing at the right folder while the current directory moves.
    EXPECT_TRUE(disk.DeleteGameFolder("game/"));
    EXPECT_FALSE(tree.Exists("game"));
    EXPECT_EQ(GetCurrentDirectory(), "/");
}

TEST(LocalDisk, DeletingNeverFollowsALinkOutOfTheTree)
{
    Tree tree;
    // Three ways out of the game: a link to a folder beside it, one to the root of the tree two
    // levels up, and one to a file. The links themselves go, what they point to stays.
    tree.Build({"d game", "f game/a 1", "d game/sub", "d outside", "f outside/precious 9", "d outside/inner",
                "f outside/inner/too 3", "l game/ln -> ../outside", "l game/sub/up -> ../..", "l game/file -> ../outside/precious"});
    LocalDisk disk(nullptr);
    EXPECT_TRUE(disk.DeleteGameFolder(tree.Path("game")));
    EXPECT_FALSE(tree.Exists("game"));
    EXPECT_TRUE(tree.Exists("outside/precious"));
    EXPECT_TRUE(tree.Exists("outside/inner/too"));
}

TEST(LocalDisk, DeleteGameFolderOfALinkedGameRemovesTheLinkOnly)
{
    Tree tree;
    tree.Build({"d games", "d elsewhere", "d elsewhere/Harbor", "f elsewhere/Harbor/default.xbe 5",
                "l games/Harbor -> ../elsewhere/Harbor"});
    LocalDisk disk(nullptr);
    EXPECT_EQ(disk.GetTreeSize(tree.Path("games/Harbor")), 5u) << "a linked game has the size of what it links to";
    // With a trailing separator the system resolves the link and acts on its target, so the
    // separator has to be dropped before the link can be removed. Size and delete differ here: the
    // size follows the link, the delete does not.
    EXPECT_TRUE(disk.DeleteGameFolder(tree.Path("games/Harbor/")));
    EXPECT_FALSE(tree.Exists("games/Harbor"));
    EXPECT_TRUE(tree.Exists("elsewhere/Harbor/default.xbe"));
    EXPECT_EQ(GetCurrentDirectory(), "/");
}

TEST(LocalDisk, DeleteGameFolderOfAMissingOrEmptyPathDoesNothing)
{
    Tree tree;
    tree.Build({"d games", "f games/keep 1"});
    LocalDisk disk(nullptr);
    // True does not mean that something was deleted. A missing game gives the same result, and the
    // current directory still ends up at "/".
    EXPECT_TRUE(disk.DeleteGameFolder(tree.Path("games/missing")));
    EXPECT_TRUE(tree.Exists("games/keep"));
    EXPECT_EQ(GetCurrentDirectory(), "/");
}

// A file that cannot be deleted stays, and so does every folder above it up
// to the game folder; everything else goes.
TEST(LocalDisk, UndeletableFileKeepsItsFolders)
{
    Tree tree;
    tree.Build({"d game", "f game/other 1", "d game/sub", "f game/sub/gone 2", "d game/keep", "d game/keep/inner",
                "f game/keep/inner/locked 3"});
    std::string how;
    // Some file systems do not support the flag, and a superuser may lack the right to set it, so
    // the test is skipped instead of failing.
    if (!tree.MakeUndeletable("game/keep/inner/locked", how))
        GTEST_SKIP() << "no way to make an undeletable file here (" << how << ")";
    SCOPED_TRACE(how);
    LocalDisk disk(nullptr);
    // The result is true even though the game folder is still there. A caller who needs to know
    // must check whether the folder exists.
    EXPECT_TRUE(disk.DeleteGameFolder(tree.Path("game")));
    EXPECT_TRUE(tree.Exists("game/keep/inner/locked"));
    EXPECT_TRUE(tree.Exists("game/keep/inner"));
    // A folder can only be removed when empty, so the one locked file holds inner, then keep, then
    // game in place, while the siblings other and sub go.
    EXPECT_TRUE(tree.Exists("game"));
    EXPECT_FALSE(tree.Exists("game/other"));
    EXPECT_FALSE(tree.Exists("game/sub"));
    EXPECT_EQ(GetCurrentDirectory(), "/");
}

// ---------------------------------------------------------------- renaming

TEST(LocalDisk, RenameGame)
{
    // An existing target has to be refused before the system is asked: a plain rename of an entry
    // onto itself succeeds without doing anything, while this table expects false.
    const struct {
        const char* what;
        std::string oldName, newName;
        bool result;
        std::vector<std::string> after;  // the games folder's names afterwards
    } rows[] = {
        {"a folder", "Harbor", "Harbor 2", true, {"Demo.iso", "Harbor 2", "Other"}},
        {"an image file", "Demo.iso", "Demo2.iso", true, {"Demo2.iso", "Harbor", "Other"}},
        {"onto an existing folder", "Harbor", "Other", false, {"Demo.iso", "Harbor", "Other"}},
        {"onto an existing file", "Harbor", "Demo.iso", false, {"Demo.iso", "Harbor", "Other"}},
        {"a folder onto itself", "Harbor", "Harbor", false, {"Demo.iso", "Harbor", "Other"}},
        {"a missing game", "Gone", "New", false, {"Demo.iso", "Harbor", "Other"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Tree tree;
        tree.Build({"d games", "d games/Harbor", "f games/Harbor/h 1", "d games/Other", "f games/Other/o 2",
                    "f games/Demo.iso 3"});
        Config config;
        // The names in a row are plain names; the folder they belong to comes from this setting.
        config.SetLocalDirectory(tree.Path("games"));
        LocalDisk disk(&config);
        EXPECT_EQ(disk.RenameGame(row.oldName, row.newName), row.result);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(tree.Path("games")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, row.after);
        // Other holds 2 bytes and Harbor 1, so a size of 1 would show that Harbor had replaced it.
        EXPECT_EQ(disk.GetTreeSize(tree.Path("games/Other")), 2u) << "the existing entry keeps what it held";
    }
}

TEST(LocalDisk, RenameGameNeedsAGamesFolderToEnter)
{
    Tree tree;
    // The second Harbor, directly in the root, is a decoy: it would be renamed if the call went on
    // after failing to enter the games folder.
    tree.Build({"d games", "d games/Harbor", "f plain 1", "d Harbor"});
    Config config;
    LocalDisk disk(&config);
    // The file "plain" matters most, since entering a file reports success while the current
    // directory stays at the root, next to the decoy.
    for (const std::string& folder : {tree.Path("missing"), tree.Path("plain"), std::string()}) {
        SCOPED_TRACE(folder);
        config.SetLocalDirectory(folder);
        ASSERT_TRUE(SetCurrentDirectory(tree.Path()));
        EXPECT_FALSE(disk.RenameGame("Harbor", "Harbor 2"));
        EXPECT_TRUE(tree.Exists("Harbor")) << "nothing is renamed in the current directory instead";
    }
    // Without a Config there is no games folder to look in, and the call returns false instead of
    // using the null pointer.
    EXPECT_FALSE(LocalDisk(nullptr).RenameGame("Harbor", "Harbor 2"));
}

// ---------------------------------------------------------------- threads

// Listings on two threads at once: each sees its own folder, never the one the
// other thread has just made current.
TEST(LocalDisk, ConcurrentListingsSeeTheirOwnFolder)
{
    Tree tree;
    tree.Build({"d a", "f a/only-a 1", "d a/sub-a", "f a/sub-a/x 10", "d b", "f b/only-b 2", "d b/sub-b"});
    LocalDisk disk(nullptr);
    // The threads count mismatches here and the test checks the sum after both have ended. The
    // counter is atomic because both may add to it at once.
    std::atomic<int> wrong{0};
    // The current directory belongs to the process, not to a thread. Each call must therefore
    // enter and read its folder as one step that the other thread cannot split.
    auto worker = [&](const std::string& folder, const std::string& file, const std::string& sub, uint64_t size) {
        for (int i = 0; i < 300; ++i) {
            FileList files;
            FolderList folders;
            disk.ListFiles(tree.Path(folder), files);
            disk.ListSubdirectories(tree.Path(folder), folders);
            // The count is checked first so that front() is not called on an empty list.
            if (files.size() != 1 || files.front().Name != file || folders != FolderList{sub} ||
                disk.GetTreeSize(tree.Path(folder)) != size)
                ++wrong;
        }
    };
    // The total for "a" is 1 + 10 = 11, the second part from inside sub-a, so the size also covers
    // a walk that goes down a level.
    std::thread first(worker, "a", "only-a", "sub-a", 11);
    std::thread second(worker, "b", "only-b", "sub-b", 2);
    // The worker refers to the tree, the disk and the counter by reference, so both threads must
    // end before these go out of scope.
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Reading and writing config.txt move the current directory too; a listing
// on another thread meanwhile still sees its own folder.
TEST(LocalDisk, ListingsAndTheSettingsFileShareTheCurrentDirectory)
{
    Tree tree;
    tree.Build({"d settings", "d game", "f game/only 4", "d game/sub"});
    Config config;
    // Settings and game are separate folders, so a config.txt written into the wrong one would
    // appear in the game as a second file and be counted as wrong.
    config.SetExecDirectory(tree.Path("settings"));
    // Gives the five text settings the same value through pointers to the setters, so that the
    // file has content to write and to read back.
    for (auto set : {&Config::SetLocalDirectory, &Config::SetXboxDirectory, &Config::SetXboxLoginName,
                     &Config::SetXboxPassword, &Config::SetXboxIP})
        (config.*set)("10.0.0.1");
    LocalDisk disk(&config);
    std::atomic<int> wrong{0};
    std::thread lister([&] {
        for (int i = 0; i < 300; ++i) {
            FileList files;
            FolderList folders;
            disk.ListFiles(tree.Path("game"), files);
            disk.ListSubdirectories(tree.Path("game"), folders);
            if (files.size() != 1 || files.front().Name != "only" || folders != FolderList{"sub"})
                ++wrong;
        }
    });
    // Runs on the main thread while the lister works. Each round writes the file and reads it
    // back, so a move of the current directory in between shows as a failed read or a wrong value.
    for (int i = 0; i < 100; ++i) {
        config.WriteConfigFile();
        if (!config.ReadConfigFile() || config.GetXboxIP() != "10.0.0.1")
            ++wrong;
    }
    lister.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
