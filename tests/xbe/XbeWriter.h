#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Writes default.xbe files for the tests: image header, certificate (the
// classic 0x1D0 bytes or a longer one), section table with names, and the
// sections' bytes, as the build tools lay them out; and XPR0 textures for the
// title image, encoded from pixels. Damaged files come from the layout it
// reports (put a field anywhere, cut the file). Independent of the reader on
// purpose: its offsets and encoders are its own.
namespace xbetest {

inline constexpr uint32_t ClassicCertificateBytes = 0x1D0;
inline constexpr uint32_t ImageHeaderBytes = 0x178;

// Fields of the image header, for damaging them.
inline constexpr uint32_t BaseAddressAt = 0x104;
inline constexpr uint32_t HeadersSizeAt = 0x108;
inline constexpr uint32_t CertificateAddressAt = 0x118;
inline constexpr uint32_t SectionCountAt = 0x11C;
inline constexpr uint32_t SectionHeadersAddressAt = 0x120;
inline constexpr uint32_t SectionHeaderBytes = 56;
inline constexpr uint32_t SectionNameAddressAt = 0x14;  // in a section header

struct Certificate {
    uint32_t size = ClassicCertificateBytes;  // as written at +0; this many bytes are laid out
    uint32_t titleId = 0;
    // Written as they stand (any units, unpaired surrogates too); fewer than
    // 40 are padded with NUL, 40 have none after them.
    std::u16string titleName;
    std::array<uint32_t, 16> alternateTitleIds{};
    uint32_t allowedMedia = 0;
    uint32_t regions = 0;
    uint32_t ratings = 0;
    uint32_t discNumber = 0;
    uint32_t version = 0;
};

struct Section {
    std::string name;
    std::vector<uint8_t> data;  // its raw bytes in the file
    uint32_t flags = 0x6;
    uint32_t virtualSize = 0;   // 0: the data's size
};

struct XbeSpec {
    uint32_t baseAddress = 0x10000;
    Certificate certificate;
    std::vector<Section> sections;
    // Section data start at multiples of this after the headers (4 KiB as
    // the tools write; smaller keeps fuzz seeds short).
    uint32_t rawAlignment = 0x1000;
};

// A written file and where its parts went (file offsets).
struct XbeFile {
    std::vector<uint8_t> bytes;
    uint32_t headersSize = 0;
    uint32_t certificateOffset = 0;
    uint32_t sectionHeadersOffset = 0;
    // Per section: where its name and its data went, and its virtual address.
    std::vector<uint32_t> nameOffsets;
    std::vector<uint32_t> rawOffsets;
    std::vector<uint32_t> rawSizes;
    std::vector<uint32_t> virtualAddresses;

    void PutU32(uint32_t offset, uint32_t value);
    void Cut(std::size_t size) { bytes.resize(size); }
    // A section header's field (its offset within the header).
    void PutSectionField(std::size_t section, uint32_t field, uint32_t value);
    // The bytes of a section as laid out (as far as the file holds them).
    std::vector<uint8_t> SectionBytes(std::size_t section) const;
};

// Lays out image header, certificate, section headers, then the names (the
// last name's NUL is the headers' last byte), then the sections' data.
XbeFile WriteXbe(const XbeSpec& spec);

// RGBA8 pixels, rows top first.
struct Pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    static Pixels Filled(uint32_t width, uint32_t height, std::array<uint8_t, 4> colour);
    void Set(uint32_t x, uint32_t y, std::array<uint8_t, 4> colour);
    bool operator==(const Pixels&) const = default;
};

inline constexpr uint8_t FormatArgbSwizzled = 0x06;
inline constexpr uint8_t FormatDxt1 = 0x0C;
inline constexpr uint8_t FormatDxt3 = 0x0E;
inline constexpr uint8_t FormatDxt5 = 0x0F;
inline constexpr uint8_t FormatArgbLinear = 0x12;

// An XPR0 texture: header (dataOffset bytes: magic, total size, data offset,
// resource header with format and log2 sizes, then padding) and data as given.
std::vector<uint8_t> Xpr0(uint8_t format, uint32_t widthLog2, uint32_t heightLog2, const std::vector<uint8_t>& data,
                          uint32_t dataOffset = 0x800);

// Encodes pixels (power-of-two sides) in a format: DXT1 (3-colour blocks
// with transparency where a pixel's alpha is below 128), DXT3, DXT5, and
// linear or swizzled ARGB8888. Blocks whose pixels are at most two colours
// exact in RGB565 (and, for DXT5, alphas that are the block's extremes)
// decode to the pixels given.
std::vector<uint8_t> EncodeTexture(uint8_t format, const Pixels& pixels);
std::vector<uint8_t> EncodeXpr0(uint8_t format, const Pixels& pixels, uint32_t dataOffset = 0x800);

// The title name as UTF-16 units, from ASCII.
std::u16string Units(const std::string& ascii);

} // namespace xbetest
