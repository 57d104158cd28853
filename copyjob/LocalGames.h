#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xiso/ImageSource.h"

class LocalDisk;

// The game operations on this PC that the window and the command line share:
// what the local games folder holds, delete and rename. Facts only.

struct LocalGame {
    std::string Name;  // the folder's or the image file's own name, or a set's name ("Game" for Game.1.cso...)
    uint64_t Bytes = 0;  // a set: its files together
    bool Image = false;  // an image (else a folder)
    std::string File;    // an image's file in the folder: the image, or a set's first part
    // A set that cannot be read as one: a part missing (Part is its file
    // name), or a part that does not fit the others (Part names it).
    ImageSourceProblem SetProblem = ImageSourceProblem::None;
    std::string Part;
};
// The games of folder: its subfolders (each measured), then its images in
// the order the system lists them (a set where its first listed part is).
// A file is an image by its suffix (".iso", ".cso", ".cci") or by its bytes
// (xiso's HoldsImage); the parts of a set (NAME.1.EXT, NAME.2.EXT, ...) are
// one game named NAME.
std::vector<LocalGame> ListLocalGames(LocalDisk& disk, const std::string& folder);

enum class LocalGameOutcome {
    Done,
    UnsafeName,  // a name that cannot name one entry of the games folder; nothing was changed
    NameTaken,   // rename: an entry of the new name is there already; nothing was renamed
    Failed,      // the system refused (the entry is as it was, or partly deleted)
};

// Deletes the game called name in folder: an image file, every part of a
// set of that name, or a folder and all it holds (a game that is itself a
// link loses only the link).
LocalGameOutcome DeleteLocalGame(LocalDisk& disk, const std::string& folder, const std::string& name);
// Renames a game of the local games folder; never replaces an entry. A set
// is renamed part by part (Game.1.cso to New.1.cso, ...).
LocalGameOutcome RenameLocalGame(LocalDisk& disk, const std::string& oldName, const std::string& newName);
