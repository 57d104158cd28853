#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ImageWriter.h"

// Writes the other forms of an image for the tests, from a plain image's
// bytes: a set of plain parts, a CSO ("CISO" version 2) and a CCI ("CCIM"),
// each in one part or split at a forced part size, so that a small image
// makes a set of 2-3 parts. Written as the format notes describe the
// converters' output, independent of the reader on purpose; what went where
// comes back, for the tests that damage one block.
namespace xisotest {

enum class CsoSplit {
    RestartEachPart,  // form A: every later part starts its positions at 0
    OneStream,        // form B: one byte stream cut into parts, a block may straddle a cut
};

struct FormOptions {
    uint64_t PartBytes = 0;      // 0: one file; else where parts are cut (CCI: the sectors of a part's data)
    bool Compress = true;        // false: every block stored raw
    CsoSplit Split = CsoSplit::RestartEachPart;
    bool NumberSinglePart = false;  // one part named NAME.1.EXT instead of NAME.EXT
};

struct WrittenBlock {
    std::size_t Part = 0;
    uint64_t Position = 0;     // in its part file (where its length field or pad byte is, when compressed)
    bool Compressed = false;
    uint32_t Length = 0;       // the LZ4 data's bytes (0 for a raw block)
};

struct WrittenForm {
    std::vector<std::string> Parts;     // paths, in order
    std::vector<WrittenBlock> Blocks;   // one a sector of the image
    std::vector<uint64_t> IndexOffsets; // per part where its index starts (CSO: part 1 only)
    std::vector<uint64_t> PartSectors;  // CCI: the sectors each part holds
};

// base is the path without extension ("/tmp/x/Game"); parts are base.EXT or
// base.N.EXT. The image's length is made a whole number of sectors first.
WrittenForm WritePlainParts(const std::vector<uint8_t>& image, const std::string& base, const FormOptions& options);
WrittenForm WriteCso(const std::vector<uint8_t>& image, const std::string& base, const FormOptions& options);
WrittenForm WriteCci(const std::vector<uint8_t>& image, const std::string& base, const FormOptions& options);

// A small image for the forms' tests: a game's files, some that compress
// (text, zeros) and some that do not (noise), and one compressible file,
// /late/late.txt, in the image's last sectors, so that it lies in the last
// part of any split of the image.
struct FormsImage {
    Node Root;
    std::vector<uint8_t> Bytes;
    std::vector<Placed> Layout;
    uint32_t LateSector = 0;    // first sector of /late/late.txt
};
FormsImage MakeFormsImage();

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
// Bytes written over a file at offset (the file grows where needed).
void PutFileBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);
void PutLe32(const std::string& path, uint64_t offset, uint32_t value);
// Cuts a file to length bytes.
void CutFile(const std::string& path, uint64_t length);

} // namespace xisotest
