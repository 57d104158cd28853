#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One file of a game folder that holds an image for a console to boot from
// its hard disk: a part of the image (a run of its file system's bytes,
// cut on the way), or a small file made on the way (the launcher with the
// game's identity, the game's picture). Nothing of it is on the PC's disk.
struct ImageFolderFile {
    std::string Name;            // in the game's folder: "Harbor.1.iso", "default.xbe", "default.tbn"
    uint64_t Size = 0;           // bytes it has at the destination
    bool FromImage = false;      // a part: Size bytes of the image from ImageOffset on
    uint64_t ImageOffset = 0;    // bytes from the file system's start, a whole number of sectors
    std::vector<uint8_t> Bytes;  // otherwise: the file's bytes
};
