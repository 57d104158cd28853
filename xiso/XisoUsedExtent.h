#pragma once

#include <cstdint>

class XisoImage;

// How much of an image's file system a console needs: up to the end of the
// last sector that the volume descriptor, a directory table or a file's data
// uses. What lies after it (the padding a disc is cut from) may be left out
// when the image is sent. Offsets count from the file system's start, as the
// image's sectors do.
struct XisoUsedExtent {
    // Bytes from the file system's start to the end of the last sector used,
    // at most the file system's bytes in the file (a cut image ends there).
    uint64_t UsedBytes = 0;
    // The file system's bytes in the file (XisoImage::FileSystemBytes).
    uint64_t FileSystemBytes = 0;
    // The walk met nothing it stepped around (XisoWalk.h): every table and
    // file was seen, so nothing that a console would read lies past
    // UsedBytes. When false, only the whole file system is safe to send.
    bool Sound = true;
    // An entry's data or table reaches past the file's end.
    bool RunsPastEnd = false;
};

// Walks the open image (its current directory ends at the root). The image
// stays open unless a read of it fails, as the reader does.
XisoUsedExtent MeasureUsedExtent(XisoImage& image);
