#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LocalDisk;

// The game operations on this PC that the window and the command line share:
// what the local games folder holds, delete and rename. Facts only.

struct LocalGame {
    std::string Name;  // the folder's or the image's own name
    uint64_t Bytes = 0;
    bool Image = false;  // an ".iso" file (else a folder)
};
// The games of folder: its subfolders (each measured), then its ".iso"
// files, in the order the system lists them.
std::vector<LocalGame> ListLocalGames(LocalDisk& disk, const std::string& folder);

enum class LocalGameOutcome {
    Done,
    UnsafeName,  // a name that cannot name one entry of the games folder; nothing was changed
    NameTaken,   // rename: an entry of the new name is there already; nothing was renamed
    Failed,      // the system refused (the entry is as it was, or partly deleted)
};

// Deletes the game called name in folder: an image file, or a folder and
// all it holds (a game that is itself a link loses only the link).
LocalGameOutcome DeleteLocalGame(LocalDisk& disk, const std::string& folder, const std::string& name);
// Renames a game of the local games folder; never replaces an entry.
LocalGameOutcome RenameLocalGame(LocalDisk& disk, const std::string& oldName, const std::string& newName);
