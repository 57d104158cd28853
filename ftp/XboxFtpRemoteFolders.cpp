// Listings, sizes, delete and rename of folders on the Xbox.

#include "config/Config.h"
#include "ftp/XboxFtp.h"
#include "platform/inet/FtpFileFind.h"

namespace {

std::string Join(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

} // namespace

FolderList& XboxFtp::ListSubdirectories(const std::string& folder, FolderList& list)
{
    if (!Connection || !Connection->SetCurrentDirectory(folder))
        return list;
    FtpFileFind finder(*Connection);
    if (!finder.FindFile("*"))
        return list;
    bool more;
    do {
        more = finder.FindNextFile();
        if (finder.IsDirectory() && !finder.IsDots())
            list.push_back(finder.GetFileName());
    } while (more);
    return list;
}

FileList& XboxFtp::ListFiles(const std::string& folder, FileList& list)
{
    if (!Connection || !Connection->SetCurrentDirectory(folder))
        return list;
    FtpFileFind finder(*Connection);
    if (!finder.FindFile("*"))
        return list;
    bool more;
    do {
        more = finder.FindNextFile();
        if (!finder.IsDirectory() && !finder.IsDots())
            list.push_back(FileEntry{finder.GetFileName(), finder.GetLength()});
    } while (more);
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
    FtpFileFind finder(*Connection);
    if (finder.FindFile("*.*")) {
        bool more;
        do {
            more = finder.FindNextFile();
            if (!finder.IsDirectory() && !finder.IsDots())
                total += finder.GetLength();
        } while (more);
    }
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
    while (!path.empty() && path.back() == '/')
        path.pop_back();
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
