#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The one walk of a local game folder: the pre-flight, the check after a
// copy, the tree upload and the local sizes all see the game through it, so
// they agree on what the game holds. Its rules:
// - the game's own entry may be a link (games folders spread over disks):
//   it is followed;
// - below it, a link is followed only to a file inside the game's own folder
//   (by real path): the file is sent under the link's name. A link to a
//   folder is never entered: inside the game that folder is walked under its
//   own name anyway (a link to "." or to a sibling folder would repeat it, or
//   loop), outside it is not the game's;
// - each real folder is walked once (device and inode), so no loop of
//   folders (a folder mounted inside itself) keeps it going;
// - links out of the game, broken links, pipes, sockets and devices (also
//   behind a link) are never yielded, and neither are folders and files that
//   cannot be read: each is told to the visitor as left out;
// - nothing is opened but folders, and only those that lstat calls folders,
//   so no pipe and no device can block it.
//
// Order, as the tree upload needs it: a folder is read whole and entered,
// its left-out entries are told, its subfolders are walked depth first in
// the order the system lists them, then its files are visited, then it is
// left. Paths are below the game's folder and "/"-joined ("" for the game's
// own folder, "media/intro.wmv").
//
// Usage:
//   struct Lister : LocalGameVisitor {
//       void VisitFile(const std::string& folder, const LocalGameFile& file) override { ... }
//       void LeftOut(const LocalLeftOut& entry) override { ... }
//   } lister;
//   std::string failure;
//   if (!WalkLocalGame("/games/Harbor", lister, &failure)) ... // the game's folder cannot be read

// Why an entry of a game is not sent.
enum class LocalLeftOutKind {
    LinkOutOfGame,     // a link that leads outside the game's folder
    LinkToGameFolder,  // a link to a folder of the game (itself, one above or beside it)
    BrokenLink,        // a link that leads nowhere (or to itself)
    Pipe,              // a named pipe (FIFO)
    Socket,            // a local socket
    Device,            // a character or block device
    FolderSeen,        // a folder walked already by another path (mounted twice)
    Unreadable,        // a folder or file this process may not read
};

struct LocalLeftOut {
    std::string Path;          // below the game's folder
    LocalLeftOutKind Kind = LocalLeftOutKind::Unreadable;
    bool ThroughLink = false;  // a pipe, socket, device or unreadable file reached through a link
    bool IsFolder = false;     // a folder, or a link to one
    std::string Error;         // Unreadable: the system's text
};

// A short English text for what an entry is, e.g. "a link out of the game",
// "a link to a device", "cannot be read: Permission denied".
std::string LocalLeftOutText(const LocalLeftOut& entry);

// A file the walk yields: a plain file, or a link to one inside the game.
struct LocalGameFile {
    std::string Name;   // the name in its folder (a link's own name)
    uint64_t Size = 0;  // bytes (of what a link leads to)
};

// What one folder holds that the walk will send, as it was read.
struct LocalGameFolder {
    std::vector<std::string> Subfolders;
    std::vector<LocalGameFile> Files;
};

class LocalGameVisitor {
public:
    virtual ~LocalGameVisitor() = default;

    // A folder, read: path "" is the game's own folder. False skips it and
    // all below it (nothing of it is told or visited).
    virtual bool EnterFolder(const std::string& /*path*/, const LocalGameFolder& /*folder*/) { return true; }
    // A file of the folder at folder, after that folder's subfolders.
    virtual void VisitFile(const std::string& /*folder*/, const LocalGameFile& /*file*/) {}
    // After the folder's files.
    virtual void LeaveFolder(const std::string& /*path*/) {}
    // An entry that is not sent, when the walk meets it.
    virtual void LeftOut(const LocalLeftOut& /*entry*/) {}
    // Asked before each folder and file: true ends the walk there.
    virtual bool Stopped() { return false; }
};

// Walks the game folder at folder (absolute, or relative to the current
// directory when it is called). False, with the system's text in failure,
// when the game's own folder cannot be opened or read: nothing is visited
// then.
bool WalkLocalGame(const std::string& folder, LocalGameVisitor& visitor, std::string* failure = nullptr);

// Bytes of every file the walk yields; 0 when the folder cannot be read.
uint64_t LocalGameBytes(const std::string& folder);
