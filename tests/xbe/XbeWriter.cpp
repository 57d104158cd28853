/*
 * Builds small XBE executables and XPR0 textures in memory. WriteXbe first fixes where each part
 * goes, recording the offsets in the XbeFile, and then fills in the bytes; PutU32, PutSectionField
 * and SectionBytes use that record afterwards to patch or read the result. EncodeXpr0 takes a
 * separate path: EncodeTexture turns RGBA pixels into plain texels or 4x4 compressed blocks, and
 * Xpr0 puts the header in front. Numbers are stored low byte first.
 */
#include "XbeWriter.h"

#include <algorithm>
#include <cstring>

namespace xbetest {

namespace {

// Shifting out the bytes gives little-endian order on any host. A write past the end lengthens the
// buffer, with zeros in the gap.
void Put32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    if (bytes.size() < at + 4)
        bytes.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Dividing instead of masking lets alignment be any nonzero value, not just a power of two. With
// alignment 4, 0x179 becomes 0x17C and 0x17C stays.
uint32_t AlignUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

using Colour = std::array<uint8_t, 4>;

uint32_t Quantize(uint8_t value, uint32_t bits)
{
    // Adding 127 before the division rounds to the nearest step: 128 in 5 bits is (128 * 31 + 127)
    // / 255 = 16.
    const uint32_t top = (1u << bits) - 1;
    return (value * top + 127) / 255;
}

uint8_t Expand(uint32_t value, uint32_t bits)
{
    // The top bits are repeated in the low ones so that full scale stays full: 31 in 5 bits gives
    // 248 | 7 = 255. Any width other than 5 is handled as 6.
    return static_cast<uint8_t>(bits == 5 ? (value << 3) | (value >> 2) : (value << 2) | (value >> 4));
}

uint16_t To565(const Colour& c)
{
    return static_cast<uint16_t>((Quantize(c[0], 5) << 11) | (Quantize(c[1], 6) << 5) | Quantize(c[2], 5));
}

Colour From565(uint16_t c)
{
    return {Expand(c >> 11, 5), Expand((c >> 5) & 0x3F, 6), Expand(c & 0x1F, 5), 255};
}

Colour Blend(const Colour& a, const Colour& b, uint32_t wa, uint32_t wb)
{
    // Division truncates, so weights 2 and 1 on 255 and 0 give 170. The weights must not both be
    // zero.
    Colour out{};
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<uint8_t>((a[i] * wa + b[i] * wb) / (wa + wb));
    out[3] = 255;
    return out;
}

// Squared distance over red, green and blue; alpha plays no part. The bytes are promoted to int,
// so a negative difference squares correctly.
uint32_t Distance(const Colour& a, const Colour& b)
{
    uint32_t d = 0;
    for (int i = 0; i < 3; ++i)
        d += static_cast<uint32_t>((a[i] - b[i]) * (a[i] - b[i]));
    return d;
}

// The 16 pixels of the block at (bx, by); pixels past an edge repeat the edge.
std::array<Colour, 16> BlockPixels(const Pixels& pixels, uint32_t bx, uint32_t by)
{
    std::array<Colour, 16> block{};
    for (uint32_t i = 0; i < 16; ++i) {
        // In a picture 5 wide, block 1 covers columns 4 to 7 and reads column 4 each time. A zero
        // side would wrap the subtraction, but EncodeTexture then has no blocks to ask for.
        const uint32_t x = std::min(bx * 4 + i % 4, pixels.width - 1);
        const uint32_t y = std::min(by * 4 + i / 4, pixels.height - 1);
        std::memcpy(block[i].data(), &pixels.rgba[(std::size_t{y} * pixels.width + x) * 4], 4);
    }
    return block;
}

// A colour block: the two pixels farthest apart as ends, every pixel the
// nearest of the palette. threeColour: DXT1's mode with transparent black.
void PutColourBlock(std::vector<uint8_t>& out, const std::array<Colour, 16>& block, bool dxt1)
{
    // One pixel with alpha below 128 puts the whole block in the three-colour mode.
    bool transparent = false;
    for (const Colour& c : block)
        transparent = transparent || (dxt1 && c[3] < 128);
    Colour a{}, b{};
    uint32_t farthest = 0;
    bool any = false;
    for (const Colour& p : block) {
        for (const Colour& q : block) {
            // Transparent pixels will not show their colour, so they must not pull the ends apart.
            if (transparent && (p[3] < 128 || q[3] < 128))
                continue;
            // The flag lets the first allowed pair in even at distance 0; without it a block of
            // one colour would keep black ends. A fully transparent block does keep them, and its
            // pixels all take index 3.
            if (!any || Distance(p, q) > farthest) {
                a = p, b = q, farthest = Distance(p, q), any = true;
            }
        }
    }
    uint16_t c0 = To565(a), c1 = To565(b);
    // The order of the ends tells a DXT1 decoder the mode: c0 > c1 means four colours, otherwise
    // three and transparent black. The swap must come before the palette is built, since the
    // indices refer to it.
    if (transparent ? c0 > c1 : c0 < c1)
        std::swap(c0, c1);
    std::array<Colour, 4> palette{From565(c0), From565(c1)};
    if (transparent) {
        palette[2] = Blend(palette[0], palette[1], 1, 1);
    } else {
        palette[2] = Blend(palette[0], palette[1], 2, 1);
        palette[3] = Blend(palette[0], palette[1], 1, 2);
    }
    uint32_t indices = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t best = 0;
        if (transparent && block[i][3] < 128) {
            best = 3;
        } else {
            const uint32_t choices = transparent ? 3 : 4;
            // Ties keep the lower index. That matters when an opaque block has equal ends, which
            // DXT1 reads as the three-colour mode: the four palette entries are then the same, so
            // index 0 stays and the transparent index 3 is not used.
            for (uint32_t k = 1; k < choices; ++k)
                if (Distance(block[i], palette[k]) < Distance(block[i], palette[best]))
                    best = k;
        }
        indices |= best << (2 * i);
    }
    for (uint16_t c : {c0, c1}) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(indices >> (8 * i)));
}

// Four bits per pixel with the earlier pixel in the low half of the byte, eight bytes in all.
// Alpha 128 is stored as 8.
void PutExplicitAlpha(std::vector<uint8_t>& out, const std::array<Colour, 16>& block)
{
    for (uint32_t i = 0; i < 16; i += 2)
        out.push_back(static_cast<uint8_t>(Quantize(block[i][3], 4) | (Quantize(block[i + 1][3], 4) << 4)));
}

// DXT5 alpha with the block's largest and smallest alpha as ends (eight values).
void PutInterpolatedAlpha(std::vector<uint8_t>& out, const std::array<Colour, 16>& block)
{
    uint32_t high = 0, low = 255;
    for (const Colour& c : block) {
        high = std::max<uint32_t>(high, c[3]);
        low = std::min<uint32_t>(low, c[3]);
    }
    std::array<uint32_t, 8> values{high, low};
    // Fills entries 2 to 7, going from high towards low. With ends 255 and 0, entry 2 is 6 * 255 /
    // 7 = 218.
    for (uint32_t i = 1; i <= 6; ++i)
        values[1 + i] = ((7 - i) * high + i * low) / 7;
    uint64_t indices = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t best = 0;
        // Equal ends select DXT5's other mode, with six values plus 0 and 255, so the search stops
        // at index 0, which is exact for such a block.
        for (uint32_t k = 1; k < (high == low ? 1u : 8u); ++k) {
            const auto gap = [&](uint32_t v) { return v > block[i][3] ? v - block[i][3] : block[i][3] - v; };
            if (gap(values[k]) < gap(values[best]))
                best = k;
        }
        // Sixteen 3-bit indices take 48 bits, so the value is widened before the shift, which
        // reaches 45.
        indices |= uint64_t{best} << (3 * i);
    }
    out.push_back(static_cast<uint8_t>(high));
    out.push_back(static_cast<uint8_t>(low));
    for (int i = 0; i < 6; ++i)
        out.push_back(static_cast<uint8_t>(indices >> (8 * i)));
}

// Morton order: bit k of the offset comes alternately from x and y, x
// first, while a side still has bits left.
std::size_t SwizzleOffset(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // For x = 5, y = 1 in an 8 by 2 texture, the first round takes a bit from each side, then y is
    // used up and x fills the rest: 1 + 2 + 8 = 11. Sides must be powers of two for pixels to get
    // distinct offsets.
    std::size_t offset = 0;
    int bit = 0;
    uint32_t xLeft = width, yLeft = height;
    int shift = 0;
    while (xLeft > 1 || yLeft > 1) {
        if (xLeft > 1) {
            offset |= std::size_t{(x >> shift) & 1} << bit++;
            xLeft >>= 1;
        }
        if (yLeft > 1) {
            offset |= std::size_t{(y >> shift) & 1} << bit++;
            yLeft >>= 1;
        }
        ++shift;
    }
    return offset;
}

// Rounds up: 8 gives 3, and so does 5. Sides 0 and 1 give 0.
uint32_t Log2(uint32_t side)
{
    uint32_t log = 0;
    while ((1u << log) < side)
        ++log;
    return log;
}

} // namespace

void XbeFile::PutU32(uint32_t offset, uint32_t value)
{
    Put32(bytes, offset, value);
}

// Changes the header bytes alone. rawOffsets and rawSizes keep what WriteXbe recorded, so
// SectionBytes still reads the original range.
void XbeFile::PutSectionField(std::size_t section, uint32_t field, uint32_t value)
{
    PutU32(sectionHeadersOffset + static_cast<uint32_t>(section) * SectionHeaderBytes + field, value);
}

std::vector<uint8_t> XbeFile::SectionBytes(std::size_t section) const
{
    // Both ends are clamped to the buffer, so a file cut short after writing yields a shorter or
    // empty result. The section index itself is not checked.
    const std::size_t start = std::min<std::size_t>(rawOffsets[section], bytes.size());
    const std::size_t end = std::min<std::size_t>(std::size_t{rawOffsets[section]} + rawSizes[section], bytes.size());
    return {bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end)};
}

XbeFile WriteXbe(const XbeSpec& spec)
{
    XbeFile file;
    const Certificate& cert = spec.certificate;
    const uint32_t count = static_cast<uint32_t>(spec.sections.size());
    file.certificateOffset = ImageHeaderBytes;
    file.sectionHeadersOffset = AlignUp(file.certificateOffset + cert.size, 4);
    uint32_t nameAt = file.sectionHeadersOffset + count * SectionHeaderBytes;
    for (const Section& section : spec.sections) {
        file.nameOffsets.push_back(nameAt);
        // One extra byte per name for its terminator, which the zero fill of the buffer supplies.
        nameAt += static_cast<uint32_t>(section.name.size()) + 1;
    }
    file.headersSize = nameAt;
    uint32_t rawAt = AlignUp(file.headersSize, spec.rawAlignment);
    for (const Section& section : spec.sections) {
        file.rawOffsets.push_back(rawAt);
        file.rawSizes.push_back(static_cast<uint32_t>(section.data.size()));
        // Sections sit in memory at the same distance from the base as in the file.
        file.virtualAddresses.push_back(spec.baseAddress + rawAt);
        rawAt = AlignUp(rawAt + static_cast<uint32_t>(section.data.size()), spec.rawAlignment);
    }
    std::vector<uint8_t>& out = file.bytes;
    // The file stops at the last section's final byte, while rawAt has been rounded up. With
    // alignment 0x1000 and one 0x10-byte section at 0x1000, the file is 0x1010 bytes and the image
    // size 0x2000.
    out.assign(count ? file.rawOffsets.back() + spec.sections.back().data.size() : file.headersSize, 0);

    std::memcpy(out.data(), "XBEH", 4);
    Put32(out, BaseAddressAt, spec.baseAddress);
    Put32(out, HeadersSizeAt, file.headersSize);
    Put32(out, 0x10C, rawAt);               // size of the image in memory
    Put32(out, 0x110, ImageHeaderBytes);    // size of the image header
    Put32(out, 0x114, 0x3C000000);          // time stamp
    Put32(out, CertificateAddressAt, spec.baseAddress + file.certificateOffset);
    Put32(out, SectionCountAt, count);
    Put32(out, SectionHeadersAddressAt, spec.baseAddress + file.sectionHeadersOffset);

    const uint32_t c = file.certificateOffset;
    Put32(out, c + 0x00, cert.size);
    Put32(out, c + 0x04, 0x3C000000);
    Put32(out, c + 0x08, cert.titleId);
    // Forty 16-bit units fill 0x0C up to 0x5C, where the alternate ids begin. Longer names are
    // cut, and one of exactly 40 has no terminator.
    for (std::size_t i = 0; i < cert.titleName.size() && i < 40; ++i) {
        out[c + 0x0C + 2 * i] = static_cast<uint8_t>(cert.titleName[i]);
        out[c + 0x0C + 2 * i + 1] = static_cast<uint8_t>(cert.titleName[i] >> 8);
    }
    // The list must hold at most 16 ids: 0x5C + 4 * 16 is 0x9C, where the next field starts.
    for (std::size_t i = 0; i < cert.alternateTitleIds.size(); ++i)
        Put32(out, c + 0x5C + 4 * i, cert.alternateTitleIds[i]);
    Put32(out, c + 0x9C, cert.allowedMedia);
    Put32(out, c + 0xA0, cert.regions);
    Put32(out, c + 0xA4, cert.ratings);
    Put32(out, c + 0xA8, cert.discNumber);
    Put32(out, c + 0xAC, cert.version);

    for (uint32_t i = 0; i < count; ++i) {
        const Section& section = spec.sections[i];
        const uint32_t h = file.sectionHeadersOffset + i * SectionHeaderBytes;
        Put32(out, h + 0x00, section.flags);
        Put32(out, h + 0x04, file.virtualAddresses[i]);
        // A virtualSize of 0 stands for the data's length; to get a real zero in the header, patch
        // it with PutSectionField.
        Put32(out, h + 0x08, section.virtualSize ? section.virtualSize : static_cast<uint32_t>(section.data.size()));
        Put32(out, h + 0x0C, file.rawOffsets[i]);
        Put32(out, h + 0x10, static_cast<uint32_t>(section.data.size()));
        Put32(out, h + SectionNameAddressAt, spec.baseAddress + file.nameOffsets[i]);
        std::memcpy(&out[file.nameOffsets[i]], section.name.data(), section.name.size());
        std::copy(section.data.begin(), section.data.end(), out.begin() + file.rawOffsets[i]);
    }
    return file;
}

Pixels Pixels::Filled(uint32_t width, uint32_t height, std::array<uint8_t, 4> colour)
{
    Pixels pixels{width, height, {}};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
        pixels.rgba.insert(pixels.rgba.end(), colour.begin(), colour.end());
    return pixels;
}

// Pixels are stored row by row, four bytes each. Coordinates are not checked: x equal to width
// would land on the next row.
void Pixels::Set(uint32_t x, uint32_t y, std::array<uint8_t, 4> colour)
{
    std::memcpy(&rgba[(std::size_t{y} * width + x) * 4], colour.data(), 4);
}

std::vector<uint8_t> Xpr0(uint8_t format, uint32_t widthLog2, uint32_t heightLog2, const std::vector<uint8_t>& data,
                          uint32_t dataOffset)
{
    // The buffer starts with room for the whole header even if dataOffset is smaller. When it is
    // larger, the gap after the header keeps the 0xAD filler.
    std::vector<uint8_t> out(std::max<uint32_t>(dataOffset, 0x20), 0xAD);
    std::memcpy(out.data(), "XPR0", 4);
    Put32(out, 0x04, dataOffset + static_cast<uint32_t>(data.size()));
    Put32(out, 0x08, dataOffset);
    Put32(out, 0x0C, 0x00040001);  // one reference, a texture
    Put32(out, 0x10, 0);           // data: at the start of the data area
    Put32(out, 0x14, 0);           // lock
    // The format word: DMA channel, pixel format, one mip level with the
    // width's log2 above it, the height's log2.
    Put32(out, 0x18, 0x01u | (uint32_t{format} << 8) | (1u << 16) | ((widthLog2 & 0xF) << 20) |
                         ((heightLog2 & 0xF) << 24));
    Put32(out, 0x1C, 0);
    // A dataOffset below 0x20 cuts the header's tail off here, so the data still begins exactly
    // where the header says.
    out.resize(dataOffset);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> EncodeTexture(uint8_t format, const Pixels& pixels)
{
    std::vector<uint8_t> out;
    if (format == FormatArgbLinear || format == FormatArgbSwizzled) {
        out.resize(std::size_t{pixels.width} * pixels.height * 4);
        for (uint32_t y = 0; y < pixels.height; ++y) {
            for (uint32_t x = 0; x < pixels.width; ++x) {
                // Counted in pixels, not bytes. The source is always read row by row; just the
                // destination is swizzled.
                const std::size_t at = format == FormatArgbLinear ? std::size_t{y} * pixels.width + x
                                                                  : SwizzleOffset(x, y, pixels.width, pixels.height);
                const uint8_t* p = &pixels.rgba[(std::size_t{y} * pixels.width + x) * 4];
                // Red and blue trade places, since these formats store blue first.
                out[at * 4 + 0] = p[2];
                out[at * 4 + 1] = p[1];
                out[at * 4 + 2] = p[0];
                out[at * 4 + 3] = p[3];
            }
        }
        return out;
    }
    // Rounding up gives a partial block at the edge its own place: 5 pixels take 2 blocks.
    for (uint32_t by = 0; by < (pixels.height + 3) / 4; ++by) {
        for (uint32_t bx = 0; bx < (pixels.width + 3) / 4; ++bx) {
            const auto block = BlockPixels(pixels, bx, by);
            // The alpha half must come before the colour half, making 16 bytes per block against
            // DXT1's 8. A format not named here gets four-colour blocks without alpha.
            if (format == FormatDxt3)
                PutExplicitAlpha(out, block);
            if (format == FormatDxt5)
                PutInterpolatedAlpha(out, block);
            PutColourBlock(out, block, format == FormatDxt1);
        }
    }
    return out;
}

std::vector<uint8_t> EncodeXpr0(uint8_t format, const Pixels& pixels, uint32_t dataOffset)
{
    // The header holds just the logarithms, so sides should be powers of two: a width of 5 is
    // recorded as 3, which reads as 8.
    return Xpr0(format, Log2(pixels.width), Log2(pixels.height), EncodeTexture(format, pixels), dataOffset);
}

std::u16string Units(const std::string& ascii)
{
    // Each char becomes one UTF-16 unit without decoding, which is right for ASCII alone.
    return {ascii.begin(), ascii.end()};
}

} // namespace xbetest
