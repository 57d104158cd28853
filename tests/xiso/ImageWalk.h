#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
    std::vector<std::string> loops;     // directories not entered: their table is on the path above
    std::vector<std::string> failures;  // what went wrong on the way (a directory or file that would not open)
};

// Walks the whole image through the reader's own operations, as an upload
// does: ChangeDirectory, ListSubdirectories and ListFiles of the current
// directory, and every file opened and read in chunks of chunkSize bytes.
// A file's sha256 covers the bytes delivered; a file that ends short gets
// "short:N" instead. Directories whose table is already on the path are
// recorded in loops and not entered.
ImageWalk WalkImage(XisoImage& image, uint32_t chunkSize = 8192);

} // namespace xisotest
