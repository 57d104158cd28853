#pragma once

#include <cstdint>
#include <string>

#include "localdisk/FileEntry.h"

class Config;

// The operations on the local file system that the window's commands and the
// tree copies need. Listings enter the folder (make it the process's current
// directory) and then enumerate it; they hold the current-directory lock of
// platform/fs for the whole sequence. Nothing here shows a message.
class LocalDisk {
public:
    explicit LocalDisk(Config* settings) : Settings(settings) {}

    // Deletes one file; the outcome is ignored. Always true.
    bool DeleteLocalFile(std::string path);
    // False when nothing exists at path; otherwise makes it current (a file
    // leaves the current directory where it was) and returns true.
    bool EnterDirectory(std::string path);
    // Creates one folder: 0 on success, -1 on failure with errno kept.
    int MakeDirectory(std::string path);
    // Renames an entry of the local games folder; never overwrites. True on success.
    bool RenameGame(std::string oldName, std::string newName);
    // Bytes of every file below path; 0 when it cannot be entered.
    uint64_t GetTreeSize(std::string path);
    // Appends the names of path's subfolders (never "." or "..").
    FolderList& ListSubdirectories(std::string path, FolderList& list);
    // Appends the files of path with their sizes (never a folder).
    FileList& ListFiles(std::string path, FileList& list);
    // Deletes everything inside path, depth first; the folder itself stays. Always true.
    bool DeleteTree(std::string path);
    // Deletes a game folder and all it holds; the root becomes current. Always true.
    bool DeleteGameFolder(std::string path);
    // The local games folder of the settings ("" without settings).
    std::string LocalDirectory() const;

private:
    Config* Settings;
};

// The one local-disk object, created right after theConfig.
extern LocalDisk* theLocalDisk;
