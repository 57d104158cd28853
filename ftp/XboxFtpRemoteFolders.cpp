// Listings, sizes, delete and rename of folders on the Xbox.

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
    uint64_t total = 0;
    FolderList subfolders;
    ListSubdirectories(folder, subfolders);
    for (const std::string& name : subfolders)
        total += GetTreeSize(Join(folder, name));
    if (!Connection || !Connection->SetCurrentDirectory(folder))
        return 0;
    // "*.*" matches every name here, those without a dot included.
    ForEachEntry(*Connection, "*.*", [&](const FtpFileFind& entry) {
        if (!entry.IsDirectory())
            total += entry.GetLength();
    });
    return total;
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
    if (!Connection->SetCurrentDirectory(Where.XboxDirectory)) {
        Disconnect();
        return false;
    }
    Connection->Rename(oldName, newName);
    Disconnect();
    return true;
}
