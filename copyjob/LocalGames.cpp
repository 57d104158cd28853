#include "copyjob/LocalGames.h"

#include "copyjob/CopyPlan.h"
#include "ftp/EntryName.h"
#include "localdisk/LocalDisk.h"
#include "platform/fs/LocalPath.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

std::vector<LocalGame> ListLocalGames(LocalDisk& disk, const std::string& folder)
{
    // The listings enter the folder (a folder that cannot be entered lists
    // nothing) and every path below is a full one.
    FolderList folders;
    disk.ListSubdirectories(folder, folders);
    FileList files;
    disk.ListFiles(folder, files);
    std::vector<LocalGame> games;
    for (const std::string& name : folders)
        games.push_back(LocalGame{name, disk.GetTreeSize(JoinLocalPath(folder, name)), false});
    for (const FileEntry& file : files)
        if (IsImageName(file.Name))
            games.push_back(LocalGame{file.Name, file.Size, true});
    return games;
}

LocalGameOutcome DeleteLocalGame(LocalDisk& disk, const std::string& folder, const std::string& name)
{
    if (!IsSafeEntryName(name))
        return LocalGameOutcome::UnsafeName;
    const std::string path = JoinLocalPath(folder, name);
    std::error_code error;
    if (IsImageName(name) && !std::filesystem::is_directory(path, error))
        disk.DeleteLocalFile(path);
    else
        disk.DeleteGameFolder(path);
    return LocalGameOutcome::Done;
}

LocalGameOutcome RenameLocalGame(LocalDisk& disk, const std::string& oldName, const std::string& newName)
{
    if (!IsSafeEntryName(oldName) || !IsSafeEntryName(newName))
        return LocalGameOutcome::UnsafeName;
    if (disk.RenameGame(oldName, newName))
        return LocalGameOutcome::Done;
    return errno == EEXIST || errno == ENOTEMPTY ? LocalGameOutcome::NameTaken : LocalGameOutcome::Failed;
}
