#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One file of a game folder that holds an image for a console to boot from
// its hard disk: a part of the image (a run of its file system's bytes,
// cut on the way, or compressed on the way into a CCI part, or a file of a
// compressed set sent as it is), or a small file made on the way (the
// launcher with the game's identity, the game's picture). Nothing made on
// the way is on the PC's disk.
struct ImageFolderFile {
    enum class PartForm {
        Plain,  // Size bytes of the image's file system from ImageOffset on
        Cci,    // a CCI of the ImageLength bytes from ImageOffset on, of Size bytes
        File,   // the local file LocalPath, of Size bytes, as it is
    };

    std::string Name;            // in the game's folder: "Harbor.1.iso", "default.xbe", "default.tbn"
    uint64_t Size = 0;           // bytes it has at the destination
    bool FromImage = false;      // a part of the image, made as Form says
    PartForm Form = PartForm::Plain;
    uint64_t ImageOffset = 0;    // bytes from the file system's start, a whole number of sectors
    uint64_t ImageLength = 0;    // Cci: the image's bytes it holds, whole sectors
    std::string LocalPath;       // File: where it is
    std::vector<uint8_t> Bytes;  // not a part: the file's bytes
};
