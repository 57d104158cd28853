#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

// One entry of a local folder as the folder itself holds it: its name and
// what lstat says of it (a link is a link here, never what it points to).
struct FolderEntry {
    std::string Name;
    struct stat Info {};
};

// Every entry of the open folder folderFd except "." and "..", in the order
// the system returns them. Nothing is opened and no link is followed, so a
// pipe or a device among them cannot block. An entry gone since it was
// listed is left out. False (errno kept) when the folder cannot be read;
// folderFd stays open and is the caller's.
bool ReadFolderEntries(int folderFd, std::vector<FolderEntry>& entries);
