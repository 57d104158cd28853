#include "localdisk/LocalDisk.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "config/Config.h"
#include "localdisk/FolderEntries.h"
#include "localdisk/LocalGameWalk.h"
#include "platform/fs/CurrentDirectory.h"
#include "platform/fs/LocalPath.h"

// Symbolic links
// - Listing (the games folder's list): a link is taken for what it points to.
//   A link to a file is a file of the target's size, a link to a folder is a
//   subfolder, a link that leads nowhere is a file of 0 bytes.
//   ListSubdirectories leaves out a link to the listed folder itself or to a
//   folder above it (a tree without end).
// - Sizes: GetTreeSize counts what the walk of a local game yields
//   (LocalGameWalk.h), the bytes a copy of it sends.
// - Deleting: a link is never followed. DeleteTree removes links inside the
//   tree like files, and DeleteGameFolder on a game that is itself a link
//   removes the link and leaves what it points to. Nothing outside the tree
//   is touched.
//
// A folder that cannot be made current (missing, a file, no permission) has no
// entries: the walks never enumerate a directory that happened to be current
// before.

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

struct FolderId {
    dev_t Device;
    ino_t Inode;
    auto operator<=>(const FolderId&) const = default;
};

FolderId IdOf(const struct stat& info)
{
    return FolderId{info.st_dev, info.st_ino};
}

enum class EntryKind {
    Folder,        // a real subfolder
    LinkedFolder,  // a symbolic link to a folder (only when links are followed)
    File,          // anything else: files, links not followed, broken links, pipes...
};

struct Entry {
    std::string Name;
    EntryKind Kind;
    uint64_t Size;  // bytes, for a regular file (or a link to one)
    FolderId Id;    // for the folder kinds
};

enum class Links { Follow, Keep };

uint64_t SizeOf(const struct stat& info)
{
    return S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
}

// Every entry of the current directory except "." and "..", in the order the
// system returns them. Empty when the folder cannot be read.
std::vector<Entry> ReadCurrentFolder(Links links)
{
    std::vector<Entry> entries;
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return entries;
    std::vector<FolderEntry> found;
    ReadFolderEntries(fd, found);
    for (FolderEntry& item : found) {
        const struct stat& info = item.Info;
        Entry entry{std::move(item.Name), EntryKind::File, SizeOf(info), IdOf(info)};
        if (S_ISDIR(info.st_mode)) {
            entry.Kind = EntryKind::Folder;
        } else if (S_ISLNK(info.st_mode)) {
            entry.Size = 0;
            struct stat target {};
            if (links == Links::Follow && fstatat(fd, entry.Name.c_str(), &target, 0) == 0) {
                entry.Kind = S_ISDIR(target.st_mode) ? EntryKind::LinkedFolder : EntryKind::File;
                entry.Size = SizeOf(target);
                entry.Id = IdOf(target);
            }
        }
        entries.push_back(std::move(entry));
    }
    close(fd);
    return entries;
}

bool CurrentFolderId(FolderId& id)
{
    struct stat info {};
    if (stat(".", &info) != 0)
        return false;
    id = IdOf(info);
    return true;
}

// The current directory and every folder above it, up to the root.
std::set<FolderId> CurrentAndAbove()
{
    std::set<FolderId> ids;
    std::string up = ".";
    struct stat info {};
    while (up.size() < PATH_MAX && stat(up.c_str(), &info) == 0 && ids.insert(IdOf(info)).second)
        up += "/..";
    return ids;
}

// The tree walks name every entry by its full path, so a relative starting
// point is first made absolute: entering one folder must not change what the
// next path means.
std::string Absolute(const std::string& path)
{
    if (path.empty() || path.front() == LocalSeparator)
        return path;
    const std::string current = GetCurrentDirectory();
    if (current.empty())
        return path;
    return TrimTrailingSeparators(current) + LocalSeparatorText + path;
}

// The current folder's entries as the listings and sizes see them: links
// followed, less the links that lead back to the folder or above it.
std::vector<Entry> ReadCurrentTree()
{
    std::vector<Entry> entries = ReadCurrentFolder(Links::Follow);
    std::set<FolderId> above;  // looked up at the first linked folder
    std::erase_if(entries, [&above](const Entry& entry) {
        if (entry.Kind != EntryKind::LinkedFolder)
            return false;
        if (above.empty())
            above = CurrentAndAbove();
        return above.count(entry.Id) != 0;
    });
    return entries;
}

// Deletes what path holds, depth first: the subfolders' contents, then the
// files (listed anew, which leaves path current), then the emptied subfolders.
// expected, when given, is the folder the listing above saw at path; if path
// leads elsewhere by the time it is entered (replaced by a link meanwhile),
// nothing is deleted there.
void DeleteTreeWalk(const std::string& path, const FolderId* expected, std::set<FolderId>& visited)
{
    FolderId id{};
    if (!SetCurrentDirectory(path) || !CurrentFolderId(id))
        return;
    if ((expected != nullptr && id != *expected) || !visited.insert(id).second)
        return;

    std::vector<Entry> subfolders;
    for (Entry& entry : ReadCurrentFolder(Links::Keep)) {
        if (entry.Kind == EntryKind::Folder)
            subfolders.push_back(std::move(entry));
    }
    for (const Entry& sub : subfolders)
        DeleteTreeWalk(JoinLocalPath(path, sub.Name), &sub.Id, visited);

    const FolderId walked = id;
    if (SetCurrentDirectory(path) && CurrentFolderId(id) && id == walked) {
        for (const Entry& entry : ReadCurrentFolder(Links::Keep)) {
            if (entry.Kind == EntryKind::File)
                unlink(JoinLocalPath(path, entry.Name).c_str());  // failures are ignored
        }
    }
    for (const Entry& sub : subfolders)
        rmdir(JoinLocalPath(path, sub.Name).c_str());  // fails while something is left in it
}

bool IsRootFolder(const FolderId& id)
{
    struct stat root {};
    return stat(LocalRootDirectory, &root) == 0 && IdOf(root) == id;
}

// rename that never replaces an existing entry of the new name.
bool RenameNoReplace(const std::string& oldName, const std::string& newName)
{
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, oldName.c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
#endif
    // A file system without the atomic form: look first. Another program could
    // still create the name between the look and the rename.
    struct stat info {};
    if (lstat(newName.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(oldName.c_str(), newName.c_str()) == 0;
}

} // namespace

bool LocalDisk::DeleteLocalFile(std::string path)
{
    Lock current(CurrentDirectoryLock());
    unlink(path.c_str());
    return true;
}

bool LocalDisk::EnterDirectory(std::string path)
{
    Lock current(CurrentDirectoryLock());
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return false;
    SetCurrentDirectory(path);  // a file leaves the current directory where it was
    return true;
}

int LocalDisk::MakeDirectory(std::string path)
{
    int result;
    int error;
    {
        Lock current(CurrentDirectoryLock());
        result = mkdir(path.c_str(), 0777);
        error = errno;
    }
    errno = error;  // the caller tells "already there" (EEXIST) from real failures
    return result == 0 ? 0 : -1;
}

std::string LocalDisk::LocalDirectory() const
{
    return Settings == nullptr ? std::string() : Settings->GetLocalDirectory();
}

bool LocalDisk::RenameGame(std::string oldName, std::string newName)
{
    if (Settings == nullptr)
        return false;
    const std::string folder = Settings->GetLocalDirectory();
    Lock current(CurrentDirectoryLock());
    // The names are relative: they must be looked up in the games folder and
    // nowhere else, so a folder that exists but cannot be entered fails too.
    if (!SetCurrentDirectory(folder))
        return false;
    return RenameNoReplace(oldName, newName);
}

uint64_t LocalDisk::GetTreeSize(std::string path)
{
    Lock current(CurrentDirectoryLock());
    return LocalGameBytes(path);
}

FolderList& LocalDisk::ListSubdirectories(std::string path, FolderList& list)
{
    Lock current(CurrentDirectoryLock());
    if (!SetCurrentDirectory(path))
        return list;
    for (Entry& entry : ReadCurrentTree()) {
        if (entry.Kind != EntryKind::File)
            list.push_back(std::move(entry.Name));
    }
    return list;
}

FileList& LocalDisk::ListFiles(std::string path, FileList& list)
{
    Lock current(CurrentDirectoryLock());
    if (!SetCurrentDirectory(path))
        return list;
    for (Entry& entry : ReadCurrentFolder(Links::Follow)) {
        if (entry.Kind == EntryKind::File)
            list.push_back(FileEntry{std::move(entry.Name), entry.Size});
    }
    return list;
}

bool LocalDisk::DeleteTree(std::string path)
{
    Lock current(CurrentDirectoryLock());
    path = Absolute(path);
    FolderId id{};
    // Never empty the whole file system, whatever path led there.
    if (SetCurrentDirectory(path) && CurrentFolderId(id) && IsRootFolder(id))
        return true;
    std::set<FolderId> visited;
    DeleteTreeWalk(path, nullptr, visited);
    return true;
}

bool LocalDisk::DeleteGameFolder(std::string path)
{
    Lock current(CurrentDirectoryLock());
    path = Absolute(TrimTrailingSeparators(path));
    struct stat info {};
    if (!path.empty() && lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        SetCurrentDirectory(LocalRootDirectory);
        unlink(path.c_str());  // the link is the game's entry; what it points to stays
        return true;
    }
    DeleteTree(path);
    SetCurrentDirectory(LocalRootDirectory);
    rmdir(path.c_str());  // fails while something is left in it
    return true;
}
