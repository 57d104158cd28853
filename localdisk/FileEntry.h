#pragma once

#include <cstdint>
#include <list>
#include <string>

// One file of a folder listing, local or remote.
struct FileEntry {
    std::string Name;   // the file's name without folder
    uint64_t Size = 0;  // bytes
};

// Listings keep the order the system or the server gave; nothing is sorted.
using FileList = std::list<FileEntry>;
using FolderList = std::list<std::string>;
