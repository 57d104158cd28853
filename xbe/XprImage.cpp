/*
 * Decodes an XPR0 texture into rows of RGBA bytes. DecodeXpr0 reads the header, has DataBytes work
 * out how much data the format and sides need, and checks that against both the section and the
 * declared total before it sizes Pixels. DecodeDxt then unpacks 4x4 blocks through a Block buffer,
 * or DecodeArgb moves single pixels. The helpers check no bounds themselves and rely on those
 * checks having passed.
 */
#include "xbe/XprImage.h"

#include "xbe/XbeBytes.h"

#include <algorithm>
#include <array>

// The DXT block decoders are our own (the block layouts are short and well
// known; no image library is pulled in for them).
namespace {

using xbebytes::U32;

constexpr std::size_t TotalSizeAt = 0x04;
constexpr std::size_t DataOffsetAt = 0x08;
constexpr std::size_t FormatAt = 0x19;
constexpr std::size_t WidthLog2At = 0x1A;   // high nibble
constexpr std::size_t HeightLog2At = 0x1B;  // low nibble

struct Rgba {
    uint8_t R = 0, G = 0, B = 0, A = 0;
};
using Block = std::array<Rgba, 16>;  // 4x4 pixels, rows top first

// Repeats each channel's top bits in its low ones so that the full range is reached: 31 becomes
// 248 | 7 = 255 and 0 stays 0, where a plain shift would stop at 248.
Rgba From565(uint16_t c)
{
    const uint32_t r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
    return {static_cast<uint8_t>((r << 3) | (r >> 2)), static_cast<uint8_t>((g << 2) | (g >> 4)),
            static_cast<uint8_t>((b << 3) | (b >> 2)), 255};
}

// Weighted mean of two colours, rounded down; the weights must not both be 0. Mixing 255 and 0 by
// 2 to 1 gives 510 / 3 = 170. The result is opaque whatever alpha goes in.
Rgba Mix(Rgba a, uint32_t wa, Rgba b, uint32_t wb)
{
    const uint32_t sum = wa + wb;
    return {static_cast<uint8_t>((a.R * wa + b.R * wb) / sum), static_cast<uint8_t>((a.G * wa + b.G * wb) / sum),
            static_cast<uint8_t>((a.B * wa + b.B * wb) / sum), 255};
}

// The 8-byte colour block: two RGB565 colours, then 2-bit indices (pixel 0 in
// the low bits). DXT1 with c0 <= c1 has three colours and transparent black;
// the colour blocks of DXT2-5 always have four.
void DecodeColours(const uint8_t* at, bool dxt1, Block& block)
{
    const uint16_t c0 = static_cast<uint16_t>(at[0] | (at[1] << 8));
    const uint16_t c1 = static_cast<uint16_t>(at[2] | (at[3] << 8));
    std::array<Rgba, 4> palette{From565(c0), From565(c1)};
    // The order of the two stored 16-bit values picks the mode, so they are compared raw, before
    // expansion. Equal values fall to the three-colour branch.
    if (!dxt1 || c0 > c1) {
        palette[2] = Mix(palette[0], 2, palette[1], 1);
        palette[3] = Mix(palette[0], 1, palette[1], 2);
    } else {
        palette[2] = Mix(palette[0], 1, palette[1], 1);
        palette[3] = Rgba{0, 0, 0, 0};
    }
    // Each byte is widened before its shift, so the top one is not shifted into the sign bit of an
    // int.
    const uint32_t indices = uint32_t{at[4]} | (uint32_t{at[5]} << 8) | (uint32_t{at[6]} << 16) | (uint32_t{at[7]} << 24);
    for (int i = 0; i < 16; ++i) {
        // A first index byte of 0xE4 (binary 11 10 01 00) gives pixels 0 to 3 the palette entries
        // 0, 1, 2 and 3.
        const Rgba c = palette[(indices >> (2 * i)) & 3];
        block[i].R = c.R;
        block[i].G = c.G;
        block[i].B = c.B;
        // Outside DXT1 alpha has its own half of the block, so it is left for the alpha decoders
        // to write.
        if (dxt1)
            block[i].A = c.A;
    }
}

// DXT2/3 alpha: 4 bits a pixel, pixel 0 in the low nibble of the first byte.
void DecodeExplicitAlpha(const uint8_t* at, Block& block)
{
    for (int i = 0; i < 16; ++i) {
        const uint32_t nibble = (at[i / 2] >> (4 * (i % 2))) & 0xF;
        // 17 spreads 0 to 15 evenly over 0 to 255: 8 becomes 136 and 15 becomes 255.
        block[i].A = static_cast<uint8_t>(nibble * 17);
    }
}

// DXT4/5 alpha: two alphas, then 3-bit indices (pixel 0 in the low bits).
// a0 > a1: six values between them; otherwise four, then 0 and 255.
void DecodeInterpolatedAlpha(const uint8_t* at, Block& block)
{
    const uint32_t a0 = at[0], a1 = at[1];
    std::array<uint32_t, 8> alpha{a0, a1};
    if (a0 > a1) {
        // With a0 = 255 and a1 = 0 this fills entries 2 to 7 from 218 (6 * 255 / 7) down to 36.
        for (uint32_t i = 1; i <= 6; ++i)
            alpha[1 + i] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        // Equal alphas come here too. With a0 = 0 and a1 = 255, entries 2 to 5 are 51, 102, 153
        // and 204.
        for (uint32_t i = 1; i <= 4; ++i)
            alpha[1 + i] = ((5 - i) * a0 + i * a1) / 5;
        alpha[6] = 0;
        alpha[7] = 255;
    }
    // The 16 indices fill 48 bits and some straddle two bytes (pixel 2 uses bits 6 to 8), so all
    // six bytes are joined first.
    uint64_t indices = 0;
    for (int i = 0; i < 6; ++i)
        indices |= uint64_t{at[2 + i]} << (8 * i);
    for (int i = 0; i < 16; ++i)
        block[i].A = static_cast<uint8_t>(alpha[(indices >> (3 * i)) & 7]);
}

// The offset in pixels of (x, y) in a swizzled texture: the bits of x and y
// interleaved from the lowest, x first, as long as each side has bits.
uint32_t SwizzledIndex(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    uint32_t index = 0, bit = 0;
    // The next output bit is used up only by a side that still has bits, so the longer side's
    // remaining bits end up together on top. In an 8x2 texture, x = 5 and y = 1 set bits 0, 1 and
    // 3: index 11. Sides must be powers of two, as the header's log2 fields make them; then the
    // index stays below width * height.
    for (uint32_t mask = 1; mask < width || mask < height; mask <<= 1) {
        if (mask < width)
            index |= ((x & mask) ? 1u : 0u) << bit++;
        if (mask < height)
            index |= ((y & mask) ? 1u : 0u) << bit++;
    }
    return index;
}

// Meaningful only for formats IsDxt accepts; anything else would also get 16.
uint64_t BlockBytes(uint8_t format)
{
    return format == XprFormatDxt1 ? 8 : 16;
}

bool IsDxt(uint8_t format)
{
    return format == XprFormatDxt1 || format == XprFormatDxt3 || format == XprFormatDxt5;
}

// Sides are rounded up to whole blocks, so a 2x1 DXT1 texture still takes 8 bytes. Every format
// that is not DXT counts as 4 bytes a pixel, so the format must be checked before this is called.
uint64_t DataBytes(const XprImage& image)
{
    if (IsDxt(image.Format))
        return uint64_t{(image.Width + 3) / 4} * ((image.Height + 3) / 4) * BlockBytes(image.Format);
    return uint64_t{image.Width} * image.Height * 4;
}

void DecodeDxt(std::span<const uint8_t> data, XprImage& image)
{
    const uint32_t blocksWide = (image.Width + 3) / 4;
    const uint32_t blocksHigh = (image.Height + 3) / 4;
    const std::size_t size = BlockBytes(image.Format);
    Block block;
    for (uint32_t by = 0; by < blocksHigh; ++by) {
        for (uint32_t bx = 0; bx < blocksWide; ++bx) {
            const uint8_t* at = data.data() + (std::size_t{by} * blocksWide + bx) * size;
            if (image.Format == XprFormatDxt1) {
                DecodeColours(at, true, block);
            } else {
                // The alpha half comes first in the block and the colour half 8 bytes in. Together
                // they write all four channels of all 16 pixels, so nothing carries over from the
                // block before.
                DecodeColours(at + 8, false, block);
                if (image.Format == XprFormatDxt3)
                    DecodeExplicitAlpha(at, block);
                else
                    DecodeInterpolatedAlpha(at, block);
            }
            for (uint32_t py = 0; py < 4; ++py) {
                for (uint32_t px = 0; px < 4; ++px) {
                    const uint32_t x = bx * 4 + px, y = by * 4 + py;
                    // A side of 1 or 2 pixels is smaller than its block; without this skip the
                    // surplus pixels would land in other rows or past the end of Pixels.
                    if (x >= image.Width || y >= image.Height)
                        continue;
                    const Rgba c = block[py * 4 + px];
                    uint8_t* out = &image.Pixels[(std::size_t{y} * image.Width + x) * 4];
                    out[0] = c.R;
                    out[1] = c.G;
                    out[2] = c.B;
                    out[3] = c.A;
                }
            }
        }
    }
}

// ARGB8888: a little-endian 0xAARRGGBB, so the bytes are blue, green, red, alpha.
void DecodeArgb(std::span<const uint8_t> data, bool swizzled, XprImage& image)
{
    for (uint32_t y = 0; y < image.Height; ++y) {
        for (uint32_t x = 0; x < image.Width; ++x) {
            // Only the source index is swizzled; the output goes row by row in both cases.
            const std::size_t index =
                swizzled ? SwizzledIndex(x, y, image.Width, image.Height) : std::size_t{y} * image.Width + x;
            const uint8_t* in = data.data() + index * 4;
            uint8_t* out = &image.Pixels[(std::size_t{y} * image.Width + x) * 4];
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
}

} // namespace

const char* XprProblemText(XprProblem problem)
{
    switch (problem) {
    case XprProblem::None: return "no problem";
    case XprProblem::TooShort: return "too short for a texture header";
    case XprProblem::NoMagic: return "no XPR0 magic";
    case XprProblem::UnsupportedFormat: return "unsupported pixel format";
    case XprProblem::SizeOutOfRange: return "width or height out of range";
    case XprProblem::DataPastSection: return "data past the section";
    case XprProblem::DataPastTotalSize: return "data past the texture's size";
    }
    return "unknown problem";
}

XprImage DecodeXpr0(std::span<const uint8_t> section)
{
    XprImage image;
    // XprHeaderBytes reaches just past the byte at 0x1B, the last one read below, so this one
    // check covers the header reads.
    if (section.size() < XprHeaderBytes) {
        image.Problem = XprProblem::TooShort;
        return image;
    }
    if (section[0] != 'X' || section[1] != 'P' || section[2] != 'R' || section[3] != '0') {
        image.Problem = XprProblem::NoMagic;
        return image;
    }
    image.Format = section[FormatAt];
    // A nibble is at most 15, so the shifts below cannot overflow. 0x70 at 0x1A and 0x07 at 0x1B
    // mean 128 by 128.
    const uint32_t widthLog2 = section[WidthLog2At] >> 4;
    const uint32_t heightLog2 = section[HeightLog2At] & 0xF;
    image.Width = uint32_t{1} << widthLog2;
    image.Height = uint32_t{1} << heightLog2;
    const bool supported = IsDxt(image.Format) || image.Format == XprFormatArgb8Swizzled ||
                           image.Format == XprFormatArgb8Linear;
    if (!supported) {
        image.Problem = XprProblem::UnsupportedFormat;
        return image;
    }
    if (image.Width > XprMaxSide || image.Height > XprMaxSide) {
        image.Problem = XprProblem::SizeOutOfRange;
        return image;
    }

    // Kept in 64 bits: an offset near 4 GiB plus the data would wrap in 32 and pass the checks
    // below.
    const uint64_t offset = U32(section, DataOffsetAt);
    const uint64_t end = offset + DataBytes(image);
    if (end > section.size()) {
        image.Problem = XprProblem::DataPastSection;
        return image;
    }
    if (end > U32(section, TotalSizeAt)) {
        image.Problem = XprProblem::DataPastTotalSize;
        return image;
    }

    const auto data = section.subspan(offset, DataBytes(image));
    // The decoders write by index and never grow the vector, so it must have its full size before
    // they run.
    image.Pixels.assign(std::size_t{image.Width} * image.Height * 4, 0);
    if (IsDxt(image.Format))
        DecodeDxt(data, image);
    else
        DecodeArgb(data, image.Format == XprFormatArgb8Swizzled, image);
    return image;
}
