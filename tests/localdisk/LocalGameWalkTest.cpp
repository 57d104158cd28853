// The walk of a local game (LocalGameWalk.h) on real trees in a temporary
// folder: what it yields and what it leaves out, one row per case.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "localdisk/LocalGameWalk.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder built from lines:
//   "d a/b"            a folder
//   "f a/b/x 5"        a file of 5 bytes
//   "l a/ln -> ../t"   a symbolic link to "../t"
//   "p a/pipe"         a named pipe
//   "s a/sock"         a listening local socket
//   "m a/b 0"          the mode of an entry (octal), undone before removal
class Tree {
public:
    Tree()
    {
        // mkdtemp fills in the X's in this very string, so it must be writable, and it holds the
        // real name afterwards.
        std::string pattern = (fs::temp_directory_path() / "quaylift-walk-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        Root = pattern;
    }
    // Modes go back first, since a locked folder could not be emptied. Closing a socket does not
    // remove its name from the folder; remove_all does that.
    ~Tree()
    {
        for (const std::string& path : Modes)
            chmod(path.c_str(), 0755);
        for (int fd : Sockets)
            close(fd);
        std::error_code ignored;
        fs::remove_all(Root, ignored);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    std::string Path(const std::string& relative) const { return Root + "/" + relative; }

    // Lines run in order, so a folder comes before its entries and a mode line after everything
    // that is to be created below the locked folder.
    void Build(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines) {
            const char kind = line.at(0);
            std::string name = line.substr(2);
            std::string extra;
            // Folders, pipes and sockets take the whole rest as their name. "m game/opaque 311"
            // splits at the last blank into "game/opaque" and "311".
            const std::string separator = kind == 'l' ? " -> " : (kind == 'f' || kind == 'm') ? " " : "";
            const std::size_t split = separator.empty() ? name.npos : name.rfind(separator);
            if (split != name.npos) {
                extra = name.substr(split + separator.size());
                name.resize(split);
            }
            const std::string path = Path(name);
            if (kind == 'd') {
                EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << line;
            } else if (kind == 'f') {
                int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                EXPECT_GE(fd, 0) << line;
                const std::string bytes(std::stoull(extra), 'x');
                EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << line;
                close(fd);
            } else if (kind == 'l') {
                EXPECT_EQ(symlink(extra.c_str(), path.c_str()), 0) << line;
            } else if (kind == 'p') {
                EXPECT_EQ(mkfifo(path.c_str(), 0644), 0) << line;
            } else if (kind == 's') {
                MakeSocket(path, line);
            } else if (kind == 'm') {
                // The digits are read as octal, so "311" becomes 0311: the owner may enter and
                // write but not list.
                EXPECT_EQ(chmod(path.c_str(), static_cast<mode_t>(std::stoul(extra, nullptr, 8))), 0) << line;
                // Newest first, so that the destructor undoes changes in reverse. If an inner
                // folder was locked before its parent, the parent is opened again first and the
                // inner path can be reached.
                Modes.insert(Modes.begin(), path);
            } else {
                ADD_FAILURE() << "bad tree line " << line;
            }
        }
    }

private:
    void MakeSocket(const std::string& path, const std::string& line)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address has a fixed-size field for the path, which must also hold the terminating
        // zero; hence strictly less. A long temporary folder name can make this fail.
        ASSERT_LT(path.size(), sizeof(address.sun_path)) << line;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0) << line;
        // Stored before bind and listen, so the descriptor is closed even if one of them fails.
        Sockets.push_back(fd);
        EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << line;
        EXPECT_EQ(listen(fd, 1), 0) << line;
    }

    std::string Root;
    std::vector<std::string> Modes;
    // Kept open until the tree goes, so that the sockets stay listening during the walk.
    std::vector<int> Sockets;
};

// The walk as lines: "enter sub", "file sub/x 5", "leave sub", and apart
// from them what it left out, "path: what it is".
class Recorder : public LocalGameVisitor {
public:
    // Returning true lets the walk go on into the folder. The number of files is noted at this
    // point, before one of them has been visited, so a test can compare it with the later visits.
    bool EnterFolder(const std::string& path, const LocalGameFolder& folder) override
    {
        Steps.push_back("enter " + path);
        Listed[path] = folder.Files.size();
        return true;
    }
    void VisitFile(const std::string& folder, const LocalGameFile& file) override
    {
        // The game's own folder has the empty path, so its files get no leading separator: "file a
        // 3", but "file sub/b 5".
        Steps.push_back("file " + (folder.empty() ? "" : folder + "/") + file.Name + " " + std::to_string(file.Size));
        Bytes += file.Size;
    }
    void LeaveFolder(const std::string& path) override { Steps.push_back("leave " + path); }
    void LeftOut(const LocalLeftOut& entry) override
    {
        // Text and kind are kept side by side, so tests can check the wording and the enumerator
        // independently.
        Left.push_back(entry.Path + ": " + LocalLeftOutText(entry));
        Kinds.push_back(entry.Kind);
    }

    // Picks the file steps by their prefix and cuts off its five characters. Sorting makes the
    // result independent of the order in which the system lists a folder.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> files;
        for (const std::string& step : Steps)
            if (step.rfind("file ", 0) == 0)
                files.push_back(step.substr(5));
        std::sort(files.begin(), files.end());
        return files;
    }
    // The game's own step is "enter " with nothing behind it, so it comes out as an empty string
    // and sorts to the front.
    std::vector<std::string> Folders() const
    {
        std::vector<std::string> folders;
        for (const std::string& step : Steps)
            if (step.rfind("enter ", 0) == 0)
                folders.push_back(step.substr(6));
        std::sort(folders.begin(), folders.end());
        return folders;
    }
    std::vector<std::string> LeftSorted() const
    {
        std::vector<std::string> left = Left;
        std::sort(left.begin(), left.end());
        return left;
    }

    // Holds enter, file and leave in the order they happened; left-out entries are kept apart
    // because their place in the order is not tested.
    std::vector<std::string> Steps;
    std::vector<std::string> Left;
    std::vector<LocalLeftOutKind> Kinds;
    std::map<std::string, std::size_t> Listed;
    uint64_t Bytes = 0;
};

// Folders and Files must be written in sorted order, as Recorder returns them sorted; LeftOut may
// be in any order because the test sorts it.
struct WalkRow {
    const char* What;
    std::vector<std::string> Tree;     // below the temporary folder; the game is "game"
    std::vector<std::string> Folders;  // entered, below the game ("" is the game's own)
    std::vector<std::string> Files;    // "path size"
    std::vector<std::string> LeftOut;  // "path: what it is"
    bool NeedsNonRoot = false;         // the superuser reads what it may not
};

const std::string Outside = "outside";

const WalkRow WalkRows[] = {
    {"a plain game", {"d game", "f game/a 3", "d game/sub", "f game/sub/b 5", "d game/empty"},
     {"", "empty", "sub"}, {"a 3", "sub/b 5"}, {}},
    {"links to files inside the game are followed",
     {"d game", "f game/t 10", "l game/lt -> t", "d game/sub", "l game/sub/up -> ../t", "l game/sub/chain -> up"},
     {"", "sub"}, {"lt 10", "sub/chain 10", "sub/up 10", "t 10"}, {}},
    {"a link to a file outside", {"d game", "f game/a 3", "f secret.txt 7", "l game/etc -> ../secret.txt"},
     {""}, {"a 3"}, {"etc: a link out of the game"}},
    {"a link to a folder outside",
     {"d game", "d outside", "f outside/o 100", "l game/media -> ../outside", "l game/root -> /"},
     {""}, {}, {"media: a link out of the game", "root: a link out of the game"}},
    {"a link out that comes back in is inside",
     {"d game", "f game/a 3", "l game/back -> ../game/a"}, {""}, {"a 3", "back 3"}, {}},
    {"links to the game's own folder and the one above",
     {"d game", "f game/a 3", "l game/self -> .", "d game/sub", "l game/sub/top -> ..", "l game/up -> .."},
     {"", "sub"}, {"a 3"},
     {"self: a link to a folder of the game", "sub/top: a link to a folder of the game", "up: a link out of the game"}},
    {"two folders linking to each other",
     {"d game", "d game/A", "d game/B", "f game/A/x 1", "f game/B/y 2", "l game/A/toB -> ../B", "l game/B/toA -> ../A"},
     {"", "A", "B"}, {"A/x 1", "B/y 2"},
     {"A/toB: a link to a folder of the game", "B/toA: a link to a folder of the game"}},
    {"a named pipe, also behind a link", {"d game", "f game/a 3", "p game/pipe", "l game/lp -> pipe"},
     {""}, {"a 3"}, {"lp: a link to a named pipe", "pipe: a named pipe"}},
    {"a socket", {"d game", "s game/sock"}, {""}, {}, {"sock: a socket"}},
    {"links to devices", {"d game", "l game/zero -> /dev/zero", "l game/null -> /dev/null"},
     {""}, {}, {"null: a link to a device", "zero: a link to a device"}},
    {"broken links", {"d game", "l game/bad -> nowhere", "l game/loop -> loop", "l game/deep -> a/b/c"},
     {""}, {}, {"bad: a broken link", "deep: a broken link", "loop: a broken link"}},
    {"an unreadable file and folder",
     {"d game", "f game/a 3", "f game/secret 4", "d game/locked", "f game/locked/x 5", "d game/opaque",
      "f game/opaque/z 7", "l game/ls -> secret", "m game/secret 0", "m game/locked 0", "m game/opaque 311"},
     {""}, {"a 3"},
     {"locked: cannot be read: Permission denied", "ls: a link that cannot be read: Permission denied",
      "opaque: cannot be read: Permission denied", "secret: cannot be read: Permission denied"},
     true},
    {"the game entry itself a link",
     {"d elsewhere", "d elsewhere/Harbor", "f elsewhere/Harbor/default.xbe 5", "l elsewhere/Harbor/copy -> default.xbe",
      "l elsewhere/Harbor/byName -> ../../game/default.xbe", "f elsewhere/other 9",
      "l elsewhere/Harbor/beside -> ../other", "l game -> elsewhere/Harbor"},
     {""}, {"byName 5", "copy 5", "default.xbe 5"}, {"beside: a link out of the game"}},
};

TEST(LocalGameWalk, WhatItYieldsAndWhatItLeavesOut)
{
    for (const WalkRow& row : WalkRows) {
        SCOPED_TRACE(row.What);
        // Skips this one row and goes on; GTEST_SKIP would leave the function and drop the rows
        // that follow.
        if (row.NeedsNonRoot && geteuid() == 0) {
            std::cout << "skipped as the superuser: " << row.What << "\n";
            continue;
        }
        Tree tree;
        tree.Build(row.Tree);
        Recorder walk;
        std::string failure;
        // The walk succeeds in all these rows, even when entries are left out. False is for a game
        // folder that cannot be walked at all.
        EXPECT_TRUE(WalkLocalGame(tree.Path("game"), walk, &failure)) << failure;
        EXPECT_EQ(walk.Folders(), row.Folders);
        EXPECT_EQ(walk.Files(), row.Files);
        std::vector<std::string> expected = row.LeftOut;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(walk.LeftSorted(), expected);
        // Compares the separate size function with the sizes of the visited files, so a progress
        // total based on one fits a copy based on the other.
        EXPECT_EQ(LocalGameBytes(tree.Path("game")), walk.Bytes) << "the size is what the walk yields";
    }
}

// Every folder is entered, then its subfolders walked, then its files
// visited, then it is left; the files each folder lists are those visited.
TEST(LocalGameWalk, SubfoldersBeforeFilesAndEachFolderLeftOnce)
{
    Tree tree;
    // There is one file per level, and each folder holds at most one subfolder, so the order of
    // steps is fixed and the test can compare it unsorted.
    tree.Build({"d game", "f game/a 1", "d game/m", "f game/m/b 2", "d game/m/n", "f game/m/n/c 3"});
    Recorder walk;
    ASSERT_TRUE(WalkLocalGame(tree.Path("game"), walk));
    // The deepest file comes first: c is visited before m/n is left, then b, then a. A visitor can
    // thus count on a folder's subfolders being finished when its own files begin.
    EXPECT_EQ(walk.Steps, (std::vector<std::string>{"enter ", "enter m", "enter m/n", "file m/n/c 3", "leave m/n",
                                                    "file m/b 2", "leave m", "file a 1", "leave "}));
    EXPECT_EQ(walk.Listed, (std::map<std::string, std::size_t>{{"", 1}, {"m", 1}, {"m/n", 1}}));
}

// The kinds are facts a front end can tell apart, whatever the text.
TEST(LocalGameWalk, EachKindIsItsOwnFact)
{
    Tree tree;
    tree.Build({"d game", "d outside", "l game/out -> ../outside", "l game/self -> .", "l game/bad -> nowhere",
                "p game/pipe", "s game/sock", "l game/zero -> /dev/zero"});
    Recorder walk;
    ASSERT_TRUE(WalkLocalGame(tree.Path("game"), walk));
    std::vector<LocalLeftOutKind> kinds = walk.Kinds;
    std::sort(kinds.begin(), kinds.end());
    // Sorting enumerators follows their declared values, so this list has to keep the order of the
    // enum. The link to /dev/zero has the kind Device: being reached through a link changes the
    // text, not the kind.
    EXPECT_EQ(kinds, (std::vector<LocalLeftOutKind>{LocalLeftOutKind::LinkOutOfGame, LocalLeftOutKind::LinkToGameFolder,
                                                    LocalLeftOutKind::BrokenLink, LocalLeftOutKind::Pipe,
                                                    LocalLeftOutKind::Socket, LocalLeftOutKind::Device}));
}

// A game folder that cannot be walked: false with the system's text, and
// nothing visited; a stop ends the walk before the next folder or file.
TEST(LocalGameWalk, AGameThatCannotBeReadAndAStop)
{
    Tree tree;
    // Apart from the game, the entries are things that exist but cannot be walked as a folder: a
    // file, a pipe and a broken link.
    tree.Build({"d game", "f game/a 1", "f game/b 2", "f plain 1", "p pipe", "l link -> nowhere"});
    for (const std::string& path : {tree.Path("missing"), tree.Path("plain"), tree.Path("pipe"), tree.Path("link"),
                                    std::string()}) {
        SCOPED_TRACE(path);
        Recorder walk;
        std::string failure;
        EXPECT_FALSE(WalkLocalGame(path, walk, &failure));
        EXPECT_FALSE(failure.empty());
        EXPECT_TRUE(walk.Steps.empty());
        // The size function reports no error, so 0 can mean an empty game as well as one that
        // cannot be read. WalkLocalGame tells the two apart.
        EXPECT_EQ(LocalGameBytes(path), 0u);
    }
    struct StopAfterOne : Recorder {
        // Both files hold at least one byte, so Bytes is no longer 0 after the first visit,
        // whichever file the system lists first.
        bool Stopped() override { return Bytes != 0; }
    } stopping;
    // Being stopped is not a failure: the walk returns true, and the caller has to remember that
    // it asked for the stop.
    EXPECT_TRUE(WalkLocalGame(tree.Path("game"), stopping));
    EXPECT_EQ(stopping.Files().size(), 1u);
}

} // namespace
