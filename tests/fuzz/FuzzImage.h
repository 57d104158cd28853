#pragma once

#include <cstddef>
#include <cstdint>

// How a fuzz input becomes an image file. The first byte holds flags, the
// rest is the image from the volume descriptor on (byte 65,536 of the file
// system, sector 32): the 64 KiB of zeros before it carry nothing, so inputs
// and seeds stay small. Sector numbers in an input count as in any image, so
// the root table of a seed made by the test writer sits at sector 33, which is
// input byte 1 + 2048.
namespace xisofuzz {

inline constexpr uint8_t FullDiscFlag = 0x01;       // put the file system at 0x18300000
inline constexpr uint8_t SmallSeeksFlag = 0x02;     // clear LargeFileSeeks
inline constexpr uint64_t ImageStart = 32 * 2048;   // where input byte 1 goes
inline constexpr uint64_t FullDiscOffset = 0x18300000;

} // namespace xisofuzz
