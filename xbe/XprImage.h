#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The title image of an XBE: the "$$XTIMAGE" section holds an XPR0 texture.
// Layout: "XPR0", the total size (u32 at 4), the offset of the pixel data
// from the section's start (u32 at 8), then a resource header whose byte 0x19
// is the pixel format and whose nibbles at 0x1A (high) and 0x1B (low) are
// log2 of the width and the height. Every format but DXT and linear ARGB is
// swizzled (Morton order, x in the low bit).

enum class XprProblem {
    None,
    TooShort,           // fewer bytes than the resource header (XprHeaderBytes)
    NoMagic,            // no "XPR0" at 0
    UnsupportedFormat,  // a pixel format other than the five below (Format holds it)
    SizeOutOfRange,     // width or height above XprMaxSide
    DataPastSection,    // the pixel data (offset and size) do not fit the bytes given
    DataPastTotalSize,  // the pixel data end past the total size the texture declares
};

// A short English text for a problem, e.g. "unsupported pixel format".
const char* XprProblemText(XprProblem problem);

inline constexpr uint8_t XprFormatArgb8Swizzled = 0x06;
inline constexpr uint8_t XprFormatDxt1 = 0x0C;
inline constexpr uint8_t XprFormatDxt3 = 0x0E;  // DXT2 and DXT3
inline constexpr uint8_t XprFormatDxt5 = 0x0F;  // DXT4 and DXT5
inline constexpr uint8_t XprFormatArgb8Linear = 0x12;

inline constexpr std::size_t XprHeaderBytes = 0x1C;  // magic, sizes and the resource header up to its format
inline constexpr uint32_t XprMaxSide = 1024;

struct XprImage {
    XprProblem Problem = XprProblem::None;
    // What the header says, filled in as far as it was read (also for a
    // problem after the format, e.g. an unsupported one).
    uint8_t Format = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    // Width x Height pixels, rows top first, 4 bytes each: red, green, blue,
    // alpha. Empty unless Problem is None. The premultiplied forms (DXT2,
    // DXT4) come as they are stored.
    std::vector<uint8_t> Pixels;

    bool HasImage() const { return Problem == XprProblem::None; }
};

// Decodes the texture of a title image section (its bytes from the section's
// start). The data must lie inside the bytes given and inside the total size
// the texture declares; a total size past the bytes given is no problem when
// the data fit. Nothing is allocated before the sizes are checked.
XprImage DecodeXpr0(std::span<const uint8_t> section);
