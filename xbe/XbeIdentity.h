#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Who a game is, from the headers of its default.xbe: the certificate's title
// ID and name, regions, media, ratings, disc and version, and the section
// table with where the title and save images lie in the file. Plain values
// from bytes the caller hands in; nothing here reads a file, talks to a
// server or knows a window.
//
// The headers (image header, certificate, section table and the section
// names) all lie inside the file's first HeadersSize bytes, so a prefix of
// that length is enough: XbeHeadersBytesNeeded tells from the first
// XbeProbeBytes how long it is. Every address and size is checked against the
// headers before use, in 64-bit arithmetic so that no sum wraps; nothing in
// the input is trusted to be terminated, paired or in range.

// What makes the bytes no usable XBE: the first fault met, in reading order.
enum class XbeProblem {
    None,
    TooShort,                  // fewer than 4 bytes, or an XBEH cut before its image header's end (XbeImageHeaderBytes)
    NoMagic,                   // no "XBEH" at 0
    HeadersSizeOutOfRange,     // the size of all headers is below the image header or above XbeMaxHeadersBytes
    BaseAddressOutOfRange,     // the base address leaves no room for the headers below 4 GiB
    HeadersCut,                // the bytes end before HeadersSize
    CertificateOutOfRange,     // the certificate's fields do not lie inside the headers
    SectionCountOutOfRange,    // more sections than XbeMaxSections
    SectionTableOutOfRange,    // the section headers do not lie inside the headers
    SectionNameOutOfRange,     // a section's name address is outside the headers
    SectionNameUnterminated,   // a name with no NUL before the headers' end (or within XbeMaxSectionNameBytes)
};

// A short English text for a problem, e.g. "no XBEH magic" (for logs and
// tests; front ends say it their own way).
const char* XbeProblemText(XbeProblem problem);

// Bytes of the image header's fixed part: the reader needs at least these.
inline constexpr std::size_t XbeImageHeaderBytes = 0x178;
// Bytes that hold the headers' size (at 0x108): enough for XbeHeadersBytesNeeded.
inline constexpr std::size_t XbeProbeBytes = 0x10C;
// The largest size of all headers the reader accepts. Real ones are a few KiB.
inline constexpr uint32_t XbeMaxHeadersBytes = 1u << 20;
inline constexpr uint32_t XbeMaxSections = 1024;
inline constexpr std::size_t XbeMaxSectionNameBytes = 255;
// The certificate's title name: UTF-16LE characters at +0x0C.
inline constexpr std::size_t XbeTitleNameUnits = 40;
inline constexpr std::size_t XbeAlternateTitleIds = 16;

// Region flags of the certificate.
inline constexpr uint32_t XbeRegionNorthAmerica = 0x1;
inline constexpr uint32_t XbeRegionJapan = 0x2;
inline constexpr uint32_t XbeRegionRestOfWorld = 0x4;
inline constexpr uint32_t XbeRegionManufacturing = 0x80000000;

// Allowed-media flags of the certificate.
inline constexpr uint32_t XbeMediaHardDisk = 0x1;
inline constexpr uint32_t XbeMediaDvdX2 = 0x2;
inline constexpr uint32_t XbeMediaDvdCd = 0x4;
inline constexpr uint32_t XbeMediaCd = 0x8;
inline constexpr uint32_t XbeMediaDvd5Ro = 0x10;
inline constexpr uint32_t XbeMediaDvd9Ro = 0x20;
inline constexpr uint32_t XbeMediaDvd5Rw = 0x40;
inline constexpr uint32_t XbeMediaDvd9Rw = 0x80;
inline constexpr uint32_t XbeMediaDongle = 0x100;
inline constexpr uint32_t XbeMediaBoard = 0x200;
inline constexpr uint32_t XbeMediaNonsecureHardDisk = 0x40000000;
inline constexpr uint32_t XbeMediaNonsecureMode = 0x80000000;

// One entry of the section table. Raw address and size say where the
// section's bytes lie in the file; they are not checked against the bytes
// given (a prefix holds only the headers).
struct XbeSection {
    std::string Name;             // bytes up to the NUL, as the headers hold them
    uint32_t Flags = 0;
    uint32_t VirtualAddress = 0;
    uint32_t VirtualSize = 0;
    uint32_t RawAddress = 0;      // file offset
    uint32_t RawSize = 0;
    bool operator==(const XbeSection&) const = default;
};

// Where a section's bytes lie in the file.
struct XbeFileRange {
    uint32_t Offset = 0;
    uint32_t Size = 0;
    uint64_t End() const { return uint64_t{Offset} + Size; }
    bool operator==(const XbeFileRange&) const = default;
};

inline constexpr std::string_view XbeTitleImageSection = "$$XTIMAGE";
inline constexpr std::string_view XbeSaveImageSection = "$$XSIMAGE";

struct XbeIdentity {
    XbeProblem Problem = XbeProblem::None;
    // True when the bytes are an XBE whose headers were all read.
    bool IsXbe() const { return Problem == XbeProblem::None; }

    // The facts read before Problem was met stay filled in: a fault of the
    // section table leaves the header's and the certificate's facts, and no
    // sections.
    uint32_t BaseAddress = 0;
    uint32_t HeadersSize = 0;
    uint32_t CertificateAddress = 0;
    uint32_t CertificateSize = 0;       // as the certificate says (0x1D0 classic, more in newer ones)

    uint32_t TitleId = 0;
    std::string TitleIdText;            // "MS-004"; see XbeTitleIdText
    std::string TitleName;              // UTF-8
    std::array<uint32_t, XbeAlternateTitleIds> AlternateTitleIds{};
    uint32_t AllowedMedia = 0;
    uint32_t Regions = 0;
    uint32_t Ratings = 0;
    uint32_t DiscNumber = 0;
    uint32_t Version = 0;

    std::vector<XbeSection> Sections;
    // The first section of that name, if there is one.
    std::optional<XbeFileRange> TitleImage;
    std::optional<XbeFileRange> SaveImage;

    bool operator==(const XbeIdentity&) const = default;
};

// Reads the identity from the bytes of a default.xbe: the whole file or at
// least its first HeadersSize bytes (bytes after the headers are not looked at).
XbeIdentity ReadXbeIdentity(std::span<const uint8_t> bytes);

// How many leading bytes of the file ReadXbeIdentity needs, from what the
// caller has of it (at least XbeProbeBytes for an answer): the headers' size,
// at least XbeImageHeaderBytes and at most XbeMaxHeadersBytes. With fewer
// than XbeProbeBytes, or without the magic (reading those bytes already says
// NoMagic), it answers XbeProbeBytes.
std::size_t XbeHeadersBytesNeeded(std::span<const uint8_t> first);

// A title ID as shown: the high byte and the next as two characters, a dash
// and the low 16 bits in at least 3 decimal digits: 0x4D530004 is "MS-004".
// A byte that is no ASCII letter or digit shows as '?' (homebrew's 0 is
// "??-000"), so the text is always printable ASCII.
std::string XbeTitleIdText(uint32_t titleId);

// The names of the region flags set, in flag order: "North America",
// "Japan", "Rest of world", "Manufacturing". Other bits are not named.
std::vector<std::string_view> XbeRegionNames(uint32_t regions);

// The names of the allowed-media flags set, in flag order: "hard disk",
// "DVD X2", "DVD/CD", "CD", "DVD-5 RO", "DVD-9 RO", "DVD-5 RW", "DVD-9 RW",
// "dongle", "media board", "nonsecure hard disk", "nonsecure mode". Other
// bits are not named.
std::vector<std::string_view> XbeMediaNames(uint32_t media);

// The certificate's title name as UTF-8: up to the first NUL or 40 units.
// Surrogate pairs are joined; an unpaired surrogate becomes U+FFFD. Control
// characters are kept as they stand: callers that make a file name or a line
// of the name clean it for that use.
std::string XbeTitleNameFromUtf16(std::span<const uint8_t> units);
