#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "xiso/XisoWalk.h"

class XisoImage;

namespace xisotest {

// One line of an image manifest: type 'd' or 'f', path, size, sha256 ("-" for
// directories).
struct ManifestLine {
    char type = 'f';
    std::string path;
    uint64_t size = 0;
    std::string sha256;
    bool operator==(const ManifestLine&) const = default;
};

// Reads IMAGE.manifest.tsv (header line first). Empty when it cannot be read.
std::vector<ManifestLine> ReadManifest(const std::string& path);

// What a whole walk of an image gave.
struct ImageWalk {
    std::vector<ManifestLine> lines;                          // sorted by path, root not listed
    std::map<std::string, std::vector<std::string>> files;    // directory path -> file names in listing order
    std::map<std::string, std::vector<std::string>> subdirs;  // directory path -> subdirectory names
    std::vector<std::string> loops;     // directories not entered: a loop or a repeat (their paths)
    std::vector<std::string> failures;  // what went wrong on the way (an unsafe name, a directory or file that would not open)
    std::vector<XisoWalkProblem> problems;  // every problem the walk reported, in its order
};

// Walks the whole image with the image walk of xiso/, as an upload does, and
// reads every file it visits in chunks of chunkSize bytes. Every listed entry
// gets a line; a file's sha256 covers the bytes delivered, and a file that
// ends short gets "short:N" instead.
ImageWalk WalkImage(XisoImage& image, uint32_t chunkSize = 8192);

} // namespace xisotest
