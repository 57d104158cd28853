/*
 * Walks a game's folder tree and hands what it finds to a visitor. WalkLocalGame opens the game's
 * folder, resolves its real path and starts a GameWalk, whose Walk and Enter call each other to go
 * down. Each folder is opened relative to its parent's descriptor, so a change of the current
 * directory during the walk does no harm. Links are judged by comparing their real path with the
 * game's. A set of folder ids, shared by the whole walk, stops repeats.
 */
#include "localdisk/LocalGameWalk.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "localdisk/FolderEntries.h"
#include "platform/fs/CurrentDirectory.h"

namespace {

// Inode numbers are unique only within one file system, so the device belongs to the key. The
// defaulted comparison gives std::set its order.
struct FolderId {
    dev_t Device;
    ino_t Inode;
    auto operator<=>(const FolderId&) const = default;
};

FolderId IdOf(const struct stat& info)
{
    return FolderId{info.st_dev, info.st_ino};
}

// Closes a descriptor when it goes out of scope.
class OpenFolder {
public:
    // Takes ownership of fd. A negative value, from a failed open, is allowed and never closed.
    explicit OpenFolder(int fd) : Fd(fd) {}
    ~OpenFolder()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    // A copy would close the same descriptor twice.
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    int Fd;
};

// O_NOFOLLOW is absent because the game's own entry may be a link; Enter adds it for everything
// below.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

// The empty folder is the game's own: "" and "media" give "media", while "media" and "intro.wmv"
// give "media/intro.wmv".
std::string Join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

std::string SystemText(int error)
{
    return std::strerror(error);
}

// The kind of an entry that is neither folder, file nor link.
bool SpecialKind(mode_t mode, LocalLeftOutKind& kind)
{
    // kind is written only when the result is true. Links give false, which is how they reach the
    // last branch of Sort.
    if (S_ISFIFO(mode))
        kind = LocalLeftOutKind::Pipe;
    else if (S_ISSOCK(mode))
        kind = LocalLeftOutKind::Socket;
    else if (!S_ISREG(mode) && !S_ISDIR(mode) && !S_ISLNK(mode))
        kind = LocalLeftOutKind::Device;
    else
        return false;
    return true;
}

// State of one walk. Every level of the recursion keeps its folder's descriptor open until its
// subfolders are done, so a deep tree holds one descriptor per level.
class GameWalk {
public:
    GameWalk(LocalGameVisitor& visitor, std::string rootReal) : Visitor(visitor), RootReal(std::move(rootReal)) {}

    // The folder open at fd, known as path below the game. Its id is in
    // Visited already.
    void Walk(int fd, const std::string& path)
    {
        std::vector<FolderEntry> entries;
        // A folder that fails here gets neither EnterFolder nor LeaveFolder, though its parent has
        // already listed it among its subfolders.
        if (!ReadFolderEntries(fd, entries)) {
            Visitor.LeftOut({path, LocalLeftOutKind::Unreadable, false, true, SystemText(errno)});
            return;
        }
        LocalGameFolder folder;
        std::vector<LocalLeftOut> leftOut;
        // Left-out entries are collected rather than told at once, because EnterFolder needs the
        // complete folder first and may refuse it.
        for (const FolderEntry& entry : entries)
            Sort(fd, path, entry, folder, leftOut);
        if (!Visitor.EnterFolder(path, folder))
            return;
        for (const LocalLeftOut& entry : leftOut)
            Visitor.LeftOut(entry);
        for (const std::string& name : folder.Subfolders) {
            // Levels further up ask again after a stop, so a visitor must keep answering true once
            // it has stopped. A folder left here gets no LeaveFolder.
            if (Visitor.Stopped())
                return;
            Enter(fd, Join(path, name), name);
        }
        for (const LocalGameFile& file : folder.Files) {
            if (Visitor.Stopped())
                return;
            Visitor.VisitFile(path, file);
        }
        Visitor.LeaveFolder(path);
    }

    void Enter(int parent, const std::string& path, const std::string& name)
    {
        // O_NOFOLLOW makes the open fail if the entry has become a link since it was listed, so
        // the walk cannot be led out of the game.
        OpenFolder sub(::openat(parent, name.c_str(), FolderFlags | O_NOFOLLOW));
        struct stat info {};
        if (sub.Fd < 0 || ::fstat(sub.Fd, &info) != 0) {
            Visitor.LeftOut({path, LocalLeftOutKind::Unreadable, false, true, SystemText(errno)});
            return;
        }
        // The id is recorded before going down, so a folder that turns up again beneath itself is
        // recognised.
        if (!Visited.insert(IdOf(info)).second) {
            Visitor.LeftOut({path, LocalLeftOutKind::FolderSeen, false, true, ""});
            return;
        }
        Walk(sub.Fd, path);
    }

    std::set<FolderId> Visited;

private:
    // Puts one entry of the folder at path with the folders or files to
    // walk, or with what is left out.
    void Sort(int fd, const std::string& path, const FolderEntry& entry, LocalGameFolder& folder,
              std::vector<LocalLeftOut>& leftOut) const
    {
        const std::string below = Join(path, entry.Name);
        const mode_t mode = entry.Info.st_mode;
        LocalLeftOutKind kind{};
        if (S_ISDIR(mode)) {
            folder.Subfolders.push_back(entry.Name);
        } else if (S_ISREG(mode)) {
            AddFile(fd, below, entry.Name, entry.Info, false, folder, leftOut);
        } else if (SpecialKind(mode, kind)) {
            leftOut.push_back({below, kind, false, false, ""});
        } else {
            SortLink(fd, below, entry.Name, folder, leftOut);
        }
    }

    void SortLink(int fd, const std::string& below, const std::string& name, LocalGameFolder& folder,
                  std::vector<LocalLeftOut>& leftOut) const
    {
        struct stat target {};
        // Flags of 0 make fstatat follow the link, so target describes what it leads to.
        if (::fstatat(fd, name.c_str(), &target, 0) != 0) {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR || error == ELOOP)
                leftOut.push_back({below, LocalLeftOutKind::BrokenLink, false, false, ""});
            else
                leftOut.push_back({below, LocalLeftOutKind::Unreadable, true, false, SystemText(error)});
            return;
        }
        LocalLeftOutKind kind{};
        // Tested before the real path, so a link to a device outside the game is told as a device,
        // not as a link out of the game.
        if (SpecialKind(target.st_mode, kind)) {
            leftOut.push_back({below, kind, true, false, ""});
            return;
        }
        // Every folder on the way down is a real one, so the game's real
        // path and the path below it name where the link lies.
        const std::string linkPath = RootReal + (RootReal == "/" ? "" : "/") + below;
        // realpath allocates its result with malloc, hence free as the deleter.
        std::unique_ptr<char, decltype(&::free)> real(::realpath(linkPath.c_str(), nullptr), &::free);
        if (!real) {
            leftOut.push_back({below, LocalLeftOutKind::Unreadable, true, S_ISDIR(target.st_mode), SystemText(errno)});
            return;
        }
        if (!Inside(real.get())) {
            leftOut.push_back({below, LocalLeftOutKind::LinkOutOfGame, false, S_ISDIR(target.st_mode), ""});
            return;
        }
        if (S_ISDIR(target.st_mode)) {
            leftOut.push_back({below, LocalLeftOutKind::LinkToGameFolder, false, true, ""});
            return;
        }
        // The file keeps the link's name but takes the target's size.
        AddFile(fd, below, name, target, true, folder, leftOut);
    }

    static void AddFile(int fd, const std::string& below, const std::string& name, const struct stat& info,
                        bool throughLink, LocalGameFolder& folder, std::vector<LocalLeftOut>& leftOut)
    {
        // Asks with the effective user's rights, which an open would use, without opening the
        // file. Links are followed here too.
        if (::faccessat(fd, name.c_str(), R_OK, AT_EACCESS) != 0) {
            leftOut.push_back({below, LocalLeftOutKind::Unreadable, throughLink, false, SystemText(errno)});
            return;
        }
        folder.Files.push_back({name, static_cast<uint64_t>(info.st_size)});
    }

    bool Inside(const std::string& real) const
    {
        if (RootReal == "/" || real == RootReal)
            return true;
        // The character after the prefix must be a separator: with the root "/games/Harbor" (13
        // characters), "/games/Harbor2/a" matches the prefix but has "2" at index 13, so it lies
        // outside.
        return real.size() > RootReal.size() && real.compare(0, RootReal.size(), RootReal) == 0 &&
               real[RootReal.size()] == '/';
    }

    LocalGameVisitor& Visitor;
    const std::string RootReal;
};

class ByteCounter : public LocalGameVisitor {
public:
    void VisitFile(const std::string&, const LocalGameFile& file) override { Bytes += file.Size; }

    uint64_t Bytes = 0;
};

} // namespace

// ThroughLink alters only the pipe, socket, device and unreadable texts: a pipe behind a link
// reads "a link to a named pipe".
std::string LocalLeftOutText(const LocalLeftOut& entry)
{
    const std::string link = entry.ThroughLink ? "a link to " : "";
    switch (entry.Kind) {
    case LocalLeftOutKind::LinkOutOfGame:
        return "a link out of the game";
    case LocalLeftOutKind::LinkToGameFolder:
        return "a link to a folder of the game";
    case LocalLeftOutKind::BrokenLink:
        return "a broken link";
    case LocalLeftOutKind::Pipe:
        return link + "a named pipe";
    case LocalLeftOutKind::Socket:
        return link + "a socket";
    case LocalLeftOutKind::Device:
        return link + "a device";
    case LocalLeftOutKind::FolderSeen:
        return "a folder met before";
    case LocalLeftOutKind::Unreadable:
        return (entry.ThroughLink ? "a link that cannot be read" : std::string("cannot be read")) +
               (entry.Error.empty() ? std::string() : ": " + entry.Error);
    }
    // Reached only by a value outside the enumeration, since every enumerator returns above.
    return "not a file or folder";
}

bool WalkLocalGame(const std::string& folder, LocalGameVisitor& visitor, std::string* failure)
{
    int fd = -1;
    std::string rootReal;
    int error = 0;
    {
        // A relative folder is looked up in the current directory, which
        // another thread's listing may be moving.
        std::lock_guard<std::recursive_mutex> current(CurrentDirectoryLock());
        fd = ::open(folder.c_str(), FolderFlags);
        // Saved at once, as later calls may overwrite errno.
        error = errno;
        if (fd >= 0) {
            std::unique_ptr<char, decltype(&::free)> real(::realpath(folder.c_str(), nullptr), &::free);
            error = errno;
            if (real)
                rootReal = real.get();
        }
    }
    OpenFolder root(fd);
    struct stat info {};
    if (root.Fd < 0 || rootReal.empty() || ::fstat(root.Fd, &info) != 0) {
        if (failure != nullptr)
            *failure = SystemText(error != 0 ? error : errno);
        return false;
    }
    // The game's own folder must be readable for the game to be walked at all.
    if (::faccessat(root.Fd, ".", R_OK | X_OK, AT_EACCESS) != 0) {
        if (failure != nullptr)
            *failure = SystemText(errno);
        return false;
    }
    GameWalk walk(visitor, rootReal);
    // The game's own folder counts as visited from the start, so meeting it again further down is
    // told as FolderSeen.
    walk.Visited.insert(IdOf(info));
    if (visitor.Stopped())
        return true;
    // From here on, trouble is told to the visitor through LeftOut and no longer changes the
    // result.
    walk.Walk(root.Fd, "");
    return true;
}

// A file and a link to it inside the game count twice, as the walk yields both.
uint64_t LocalGameBytes(const std::string& folder)
{
    ByteCounter counter;
    WalkLocalGame(folder, counter);
    return counter.Bytes;
}
