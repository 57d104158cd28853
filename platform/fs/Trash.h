#pragma once

#include <string>

// Moves a file or a folder tree into the desktop's Trash, as the desktop's
// own file manager does (the freedesktop.org Trash specification): into the
// user's Trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash) when path
// lies on the same file system, else into the Trash at the top of path's
// own file system ($topdir/.Trash/$uid when that is a sticky folder that is
// no link, else $topdir/.Trash-$uid). Each item gets an info file with its
// original path and the time of deletion, so that the file manager can put
// it back. Nothing is copied: an item the Trash cannot take by a rename is
// left where it is.
struct TrashResult {
    bool Moved = false;
    std::string Failure;   // the system's text when not moved
};
TrashResult MoveToTrash(const std::string& path);

// The user's Trash folder (it need not exist yet).
std::string HomeTrashFolder();
