/*
 * Turns the leading bytes of an XBE into plain values, stopping at the first fault.
 * ReadXbeIdentity checks length, magic, headers' size and base address, then cuts the bytes down
 * to the headers and hands them to ReadCertificate and ReadSections. Addresses stored in the
 * headers are virtual, so HeadersOffset turns them into offsets with the BaseAddress and
 * HeadersSize already kept in the identity; both must be set and checked before it is called.
 * XbeHeadersBytesNeeded serves a caller that holds only a short prefix so far, and the text
 * helpers keep no state.
 */
#include "xbe/XbeIdentity.h"

#include "xbe/XbeBytes.h"

#include <algorithm>
#include <utility>

namespace {

using xbebytes::U32;

// The image header's fields.
constexpr std::size_t MagicAt = 0x000;
constexpr std::size_t BaseAddressAt = 0x104;
constexpr std::size_t HeadersSizeAt = 0x108;
constexpr std::size_t CertificateAddressAt = 0x118;
constexpr std::size_t SectionCountAt = 0x11C;
constexpr std::size_t SectionHeadersAddressAt = 0x120;

// The certificate's fields, from its start.
constexpr std::size_t CertSizeAt = 0x00;
constexpr std::size_t CertTitleIdAt = 0x08;
constexpr std::size_t CertTitleNameAt = 0x0C;
constexpr std::size_t CertAlternateIdsAt = 0x5C;
constexpr std::size_t CertMediaAt = 0x9C;
constexpr std::size_t CertRegionAt = 0xA0;
constexpr std::size_t CertRatingsAt = 0xA4;
constexpr std::size_t CertDiscAt = 0xA8;
constexpr std::size_t CertVersionAt = 0xAC;
constexpr std::size_t CertFieldsBytes = 0xB0;  // up to the version: all that is read

// A section header's fields; 56 bytes each.
constexpr std::size_t SectionHeaderBytes = 56;
constexpr std::size_t SectionFlagsAt = 0x00;
constexpr std::size_t SectionVirtualAddressAt = 0x04;
constexpr std::size_t SectionVirtualSizeAt = 0x08;
constexpr std::size_t SectionRawAddressAt = 0x0C;
constexpr std::size_t SectionRawSizeAt = 0x10;
constexpr std::size_t SectionNameAddressAt = 0x14;

bool HasMagic(std::span<const uint8_t> bytes)
{
    // The size test comes first, so the four reads never go past a shorter span.
    return bytes.size() >= 4 && bytes[MagicAt] == 'X' && bytes[1] == 'B' && bytes[2] == 'E' && bytes[3] == 'H';
}

// The headers' offset of an address, when the `length` bytes from it lie
// inside the headers.
std::optional<std::size_t> HeadersOffset(uint32_t address, uint64_t length, const XbeIdentity& identity)
{
    // A lower address would wrap the subtraction below into a huge offset.
    if (address < identity.BaseAddress)
        return std::nullopt;
    const uint64_t offset = uint64_t{address} - identity.BaseAddress;
    // The offset is compared first so that HeadersSize - offset cannot wrap. With a base of
    // 0x10000 and 0x1000 bytes of headers, address 0x10FF0 has offset 0xFF0 and 0x10 bytes of
    // room: a length of 0x10 fits, 0x11 does not.
    if (offset > identity.HeadersSize || length > identity.HeadersSize - offset)
        return std::nullopt;
    return static_cast<std::size_t>(offset);
}

// Expects a code point up to 0x10FFFF that is no surrogate and does not check it;
// XbeTitleNameFromUtf16 sees to both. 0xE9 takes the second branch and becomes C3 A9.
void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

char TitleIdChar(uint32_t byte)
{
    // The ranges are compared by hand rather than with isalnum, so the locale cannot change the
    // result.
    const bool shown = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
    return shown ? static_cast<char>(byte) : '?';
}

// Needs at least CertFieldsBytes in cert, which the caller cuts to exactly that: the last field
// starts at 0xAC and ends at 0xB0. The certificate's own size is only stored and bounds nothing
// here.
void ReadCertificate(std::span<const uint8_t> cert, XbeIdentity& identity)
{
    identity.CertificateSize = U32(cert, CertSizeAt);
    identity.TitleId = U32(cert, CertTitleIdAt);
    identity.TitleIdText = XbeTitleIdText(identity.TitleId);
    // 40 units of 2 bytes from 0x0C end at 0x5C, just where the alternate title IDs begin.
    identity.TitleName = XbeTitleNameFromUtf16(cert.subspan(CertTitleNameAt, XbeTitleNameUnits * 2));
    for (std::size_t i = 0; i < XbeAlternateTitleIds; ++i)
        identity.AlternateTitleIds[i] = U32(cert, CertAlternateIdsAt + 4 * i);
    identity.AllowedMedia = U32(cert, CertMediaAt);
    identity.Regions = U32(cert, CertRegionAt);
    identity.Ratings = U32(cert, CertRatingsAt);
    identity.DiscNumber = U32(cert, CertDiscAt);
    identity.Version = U32(cert, CertVersionAt);
}

// The headers must be the span cut to identity.HeadersSize, because HeadersOffset checks against
// that number and not against the span. On a fault the sections appended so far stay in the
// identity; ReadXbeIdentity clears them.
XbeProblem ReadSections(std::span<const uint8_t> headers, XbeIdentity& identity)
{
    const uint32_t count = U32(headers, SectionCountAt);
    // Checked before the reserve below, so the input cannot ask for more than XbeMaxSections
    // entries.
    if (count > XbeMaxSections)
        return XbeProblem::SectionCountOutOfRange;
    // Without sections the table's address is not looked at, so it may hold anything.
    if (count == 0)
        return XbeProblem::None;
    const auto table = HeadersOffset(U32(headers, SectionHeadersAddressAt), uint64_t{count} * SectionHeaderBytes,
                                     identity);
    if (!table)
        return XbeProblem::SectionTableOutOfRange;

    identity.Sections.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto header = headers.subspan(*table + i * SectionHeaderBytes, SectionHeaderBytes);
        // A length of 1 asks only that the name's first byte lies in the headers; where it ends is
        // searched for below.
        const auto name = HeadersOffset(U32(header, SectionNameAddressAt), 1, identity);
        if (!name)
            return XbeProblem::SectionNameOutOfRange;
        // The window is the longest name plus its NUL, 256 bytes, or less near the headers' end: a
        // name that starts 10 bytes before the end must have its NUL within those 10.
        const auto room = headers.subspan(*name).first(std::min(headers.size() - *name, XbeMaxSectionNameBytes + 1));
        const auto nul = std::find(room.begin(), room.end(), uint8_t{0});
        if (nul == room.end())
            return XbeProblem::SectionNameUnterminated;

        // The entry is added only once its name is known to end, so a faulty section never leaves
        // a half-filled one.
        XbeSection& section = identity.Sections.emplace_back();
        section.Name.assign(room.begin(), nul);
        section.Flags = U32(header, SectionFlagsAt);
        section.VirtualAddress = U32(header, SectionVirtualAddressAt);
        section.VirtualSize = U32(header, SectionVirtualSizeAt);
        section.RawAddress = U32(header, SectionRawAddressAt);
        section.RawSize = U32(header, SectionRawSizeAt);
    }
    for (const XbeSection& section : identity.Sections) {
        // The test for an empty optional makes the first section of a name win over later
        // duplicates.
        if (section.Name == XbeTitleImageSection && !identity.TitleImage)
            identity.TitleImage = XbeFileRange{section.RawAddress, section.RawSize};
        if (section.Name == XbeSaveImageSection && !identity.SaveImage)
            identity.SaveImage = XbeFileRange{section.RawAddress, section.RawSize};
    }
    return XbeProblem::None;
}

} // namespace

const char* XbeProblemText(XbeProblem problem)
{
    // There is no default case, so a compiler can warn when a new enumerator has no text; a value
    // outside the enum reaches the return below.
    switch (problem) {
    case XbeProblem::None: return "no problem";
    case XbeProblem::TooShort: return "too short for an XBE header";
    case XbeProblem::NoMagic: return "no XBEH magic";
    case XbeProblem::HeadersSizeOutOfRange: return "size of the headers out of range";
    case XbeProblem::BaseAddressOutOfRange: return "base address out of range";
    case XbeProblem::HeadersCut: return "the headers are cut short";
    case XbeProblem::CertificateOutOfRange: return "certificate outside the headers";
    case XbeProblem::SectionCountOutOfRange: return "too many sections";
    case XbeProblem::SectionTableOutOfRange: return "section table outside the headers";
    case XbeProblem::SectionNameOutOfRange: return "section name outside the headers";
    case XbeProblem::SectionNameUnterminated: return "section name without its end";
    }
    return "unknown problem";
}

XbeIdentity ReadXbeIdentity(std::span<const uint8_t> bytes)
{
    XbeIdentity identity;
    if (bytes.size() < 4) {
        identity.Problem = XbeProblem::TooShort;
        return identity;
    }
    // The magic is tested between the two length checks so that a short file of another kind says
    // NoMagic: 100 bytes starting with XBEH are TooShort, 100 other bytes are not.
    if (!HasMagic(bytes)) {
        identity.Problem = XbeProblem::NoMagic;
        return identity;
    }
    if (bytes.size() < XbeImageHeaderBytes) {
        identity.Problem = XbeProblem::TooShort;
        return identity;
    }

    identity.BaseAddress = U32(bytes, BaseAddressAt);
    identity.HeadersSize = U32(bytes, HeadersSizeAt);
    identity.CertificateAddress = U32(bytes, CertificateAddressAt);
    // The lower bound keeps the image header's fields inside the span cut below, so ReadSections
    // can read its count and table address without a check of its own.
    if (identity.HeadersSize < XbeImageHeaderBytes || identity.HeadersSize > XbeMaxHeadersBytes) {
        identity.Problem = XbeProblem::HeadersSizeOutOfRange;
        return identity;
    }
    // A sum of exactly 4 GiB is allowed: base 0xFFFFF000 with 0x1000 bytes of headers has its last
    // byte at 0xFFFFFFFF.
    if (uint64_t{identity.BaseAddress} + identity.HeadersSize > (uint64_t{1} << 32)) {
        identity.Problem = XbeProblem::BaseAddressOutOfRange;
        return identity;
    }
    // Comes after the range check, so HeadersCut means the size itself was acceptable and only
    // bytes are lacking.
    if (bytes.size() < identity.HeadersSize) {
        identity.Problem = XbeProblem::HeadersCut;
        return identity;
    }
    const auto headers = bytes.first(identity.HeadersSize);

    const auto cert = HeadersOffset(identity.CertificateAddress, CertFieldsBytes, identity);
    if (!cert) {
        identity.Problem = XbeProblem::CertificateOutOfRange;
        return identity;
    }
    ReadCertificate(headers.subspan(*cert, CertFieldsBytes), identity);

    identity.Problem = ReadSections(headers, identity);
    // Drops the sections read before the fault, so a caller never sees part of a table; the
    // certificate's facts stay.
    if (identity.Problem != XbeProblem::None) {
        identity.Sections.clear();
        identity.TitleImage.reset();
        identity.SaveImage.reset();
    }
    return identity;
}

std::size_t XbeHeadersBytesNeeded(std::span<const uint8_t> first)
{
    if (first.size() < XbeProbeBytes || !HasMagic(first))
        return XbeProbeBytes;
    // The clamp keeps an absurd size from making the caller read too little or too much: 0 gives
    // 0x178 and 0xFFFFFFFF gives 0x100000. ReadXbeIdentity then reports the size itself as out of
    // range.
    return std::clamp<std::size_t>(U32(first, HeadersSizeAt), XbeImageHeaderBytes, XbeMaxHeadersBytes);
}

std::string XbeTitleIdText(uint32_t titleId)
{
    std::string text;
    text += TitleIdChar(titleId >> 24);
    text += TitleIdChar((titleId >> 16) & 0xFF);
    text += '-';
    std::string number = std::to_string(titleId & 0xFFFF);
    // Pads only, never cuts: 7 becomes "007", while 65535 keeps its five digits.
    if (number.size() < 3)
        number.insert(0, 3 - number.size(), '0');
    return text + number;
}

std::vector<std::string_view> XbeRegionNames(uint32_t regions)
{
    // The views point at string literals, so they stay valid after the call. No known flag set
    // gives an empty list.
    std::vector<std::string_view> names;
    if (regions & XbeRegionNorthAmerica)
        names.push_back("North America");
    if (regions & XbeRegionJapan)
        names.push_back("Japan");
    if (regions & XbeRegionRestOfWorld)
        names.push_back("Rest of world");
    if (regions & XbeRegionManufacturing)
        names.push_back("Manufacturing");
    return names;
}

std::vector<std::string_view> XbeMediaNames(uint32_t media)
{
    // The order of the rows is the order of the names returned, which the header promises to
    // callers.
    static constexpr std::pair<uint32_t, std::string_view> Named[] = {
        {XbeMediaHardDisk, "hard disk"},
        {XbeMediaDvdX2, "DVD X2"},
        {XbeMediaDvdCd, "DVD/CD"},
        {XbeMediaCd, "CD"},
        {XbeMediaDvd5Ro, "DVD-5 RO"},
        {XbeMediaDvd9Ro, "DVD-9 RO"},
        {XbeMediaDvd5Rw, "DVD-5 RW"},
        {XbeMediaDvd9Rw, "DVD-9 RW"},
        {XbeMediaDongle, "dongle"},
        {XbeMediaBoard, "media board"},
        {XbeMediaNonsecureHardDisk, "nonsecure hard disk"},
        {XbeMediaNonsecureMode, "nonsecure mode"},
    };
    std::vector<std::string_view> names;
    for (const auto& [flag, name] : Named)
        if (media & flag)
            names.push_back(name);
    return names;
}

std::string XbeTitleNameFromUtf16(std::span<const uint8_t> bytes)
{
    constexpr uint32_t Replacement = 0xFFFD;
    // The division drops an odd last byte, so unit() never reads half a unit.
    const std::size_t units = std::min(bytes.size() / 2, XbeTitleNameUnits);
    auto unit = [&](std::size_t i) { return static_cast<uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };

    std::string name;
    for (std::size_t i = 0; i < units; ++i) {
        const uint32_t u = unit(i);
        if (u == 0)
            break;
        // i + 1 < units must stand before the unit(i + 1) calls: a high surrogate in the last
        // place has no partner to read.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra ++i then skips the low half, which would otherwise come out as a replacement
            // too.
            AppendUtf8(name, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // Only this one unit is used up, so an ordinary character after a lone surrogate is
            // kept.
            AppendUtf8(name, Replacement);
        } else {
            AppendUtf8(name, u);
        }
    }
    return name;
}
