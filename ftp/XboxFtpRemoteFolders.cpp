// Listings, sizes, delete and rename of folders on the Xbox.

#include "config/Config.h"
#include "ftp/XboxFtp.h"
#include "platform/fs/LocalPath.h"
#include "platform/inet/FtpFileFind.h"

namespace {

std::string Join(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

// Calls visit for every entry of the current remote folder that matches the
// pattern, "." and ".." left out, in the server's order.
template <typename Visit>
void ForEachEntry(FtpConnection& connection, const char* pattern, Visit&& visit)
{
    FtpFileFind finder(connection);
    if (!finder.FindFile(pattern))
        return;
    bool more;
    do {
        more = finder.FindNextFile();
        if (!finder.IsDots())
            visit(finder);
    } while (more);
}

} // namespace

FolderList& XboxFtp::ListSubdirectories(const std::string& folder, FolderList& list)
{
    if (!Connection || !Connection->SetCurrentDirectory(folder))
        return list;
    ForEachEntry(*Connection, "*", [&](const FtpFileFind& entry) {
        if (entry.IsDirectory())
            list.push_back(entry.GetFileName());
    });
    return list;
}

FileList& XboxFtp::ListFiles(const std::string& folder, FileList& list)
{
    if (!Connection || !Connection->SetCurrentDirectory(folder))
        return list;
    ForEachEntry(*Connection, "*", [&](const FtpFileFind& entry) {
        if (!entry.IsDirectory())
            list.push_back(FileEntry{entry.GetFileName(), entry.GetLength()});
    });
    return list;
}

uint64_t XboxFtp::GetTreeSize(const std::string& folder)
{
    // One listing of each folder gives both its subfolders and its files:
    // every data connection costs the server a port for a while, and a games
    // folder has thousands of folders.
    if (!Connection || !Connection->SetCurrentDirectory(folder))
        return 0;
    uint64_t files = 0;
    FolderList subfolders;
    ForEachEntry(*Connection, "*", [&](const FtpFileFind& entry) {
        if (entry.IsDirectory())
            subfolders.push_back(entry.GetFileName());
        else
            files += entry.GetLength();
    });
    uint64_t total = 0;
    for (const std::string& name : subfolders)
        total += GetTreeSize(Join(folder, name));
    // The folder ends current, as after a listing of its own; one that can no
    // longer be entered counts 0.
    if (!subfolders.empty() && !Connection->SetCurrentDirectory(folder))
        return 0;
    return total + files;
}

bool XboxFtp::DeleteTree(const std::string& folder)
{
    FolderList subfolders;
    ListSubdirectories(folder, subfolders);
    for (const std::string& name : subfolders)
        DeleteTree(Join(folder, name));
    FileList files;
    ListFiles(folder, files);
    if (!Connection)
        return true;
    for (const FileEntry& file : files)
        Connection->Remove(Join(folder, file.Name));
    for (const std::string& name : subfolders)
        Connection->RemoveDirectory(Join(folder, name));
    return true;
}

bool XboxFtp::DeleteFolder(std::string path)
{
    if (!Connect())
        return false;
    path = TrimTrailingSeparators(path, '/');
    DeleteTree(path);
    Connection->RemoveDirectory(path);
    Disconnect();
    return true;
}

bool XboxFtp::RenameGame(const std::string& oldName, const std::string& newName)
{
    if (!Connect())
        return false;
    if (!Connection->SetCurrentDirectory(Settings->GetXboxDirectory())) {
        Disconnect();
        return false;
    }
    Connection->Rename(oldName, newName);
    Disconnect();
    return true;
}
