#pragma once

// Games to send as images, made by the tests' own writers: an image with a
// default.xbe (an identity and a title image) and a media file, and a
// launcher with an identity of its own; and the readers of what arrives.

#include "ImageWriter.h"  // tests/xiso
#include "XbeWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bootimage {

std::vector<uint8_t> BytesOf(const std::string& path);
void Save(const std::string& path, const std::vector<uint8_t>& bytes);

// The game's title image: 64 x 32, exact through the linear ARGB texture.
xbetest::Pixels TitlePixels();
// The game's default.xbe: "Harbor Nights", MS-004, alternate MS-005, regions
// 0x5, ratings 3, disc 1, version 0x107, media DVD X2 only.
std::vector<uint8_t> GameXbe();
// A launcher: "Attach", AT-001, media hard disk and nonsecure hard disk.
std::vector<uint8_t> LauncherXbe();

// A game image: default.xbe and media/intro.wmv (its data last, at sector
// 100), the file system at offset, padded with zeros to 600 KiB after it.
struct GameImage {
    std::string Path;
    uint64_t Offset = 0;
    uint64_t UsedBytes = 0;        // from the file system's start
    uint64_t FileSystemBytes = 0;
};
GameImage MakeImage(const std::string& path, uint64_t offset, uint64_t mediaBytes = 100000);
// length bytes of the image's file system from its start.
std::vector<uint8_t> FileSystemBytes(const GameImage& image, uint64_t length);

// A PNG decoded by libpng to RGBA; empty when it does not decode.
std::vector<uint8_t> DecodePng(const std::vector<uint8_t>& png, uint32_t& width, uint32_t& height);

} // namespace bootimage
