#pragma once

#include <cstdint>
#include <span>
#include <vector>

// A picture as the bytes of a PNG file (8-bit RGBA, not interlaced), for a
// default.tbn beside a game's launcher. rgba: width x height x 4 bytes (red,
// green, blue, alpha), rows top first. Empty when the sizes do not match the
// bytes, either side is 0, or the encoder fails.
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
