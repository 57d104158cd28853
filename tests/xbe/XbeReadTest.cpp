#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "XbeWriter.h"
#include "xbe/XbeIdentity.h"
#include "xbe/XprImage.h"

using namespace xbetest;

// Readable failures: the facts, not the bytes of the value.
void PrintTo(const XbeIdentity& id, std::ostream* out)
{
    *out << XbeProblemText(id.Problem) << ", base " << std::hex << id.BaseAddress << ", headers " << id.HeadersSize
         << ", certificate " << id.CertificateAddress << "/" << id.CertificateSize << ", " << id.TitleIdText << " \""
         << id.TitleName << "\", media " << id.AllowedMedia << ", regions " << id.Regions << ", ratings " << id.Ratings
         << ", disc " << id.DiscNumber << ", version " << id.Version << ", alternates";
    for (uint32_t alt : id.AlternateTitleIds)
        *out << " " << alt;
    for (const XbeSection& s : id.Sections)
        *out << "; " << s.Name << " " << s.Flags << " " << s.VirtualAddress << "+" << s.VirtualSize << " at "
             << s.RawAddress << "+" << s.RawSize;
    if (id.TitleImage)
        *out << "; title image " << id.TitleImage->Offset << "+" << id.TitleImage->Size;
    if (id.SaveImage)
        *out << "; save image " << id.SaveImage->Offset << "+" << id.SaveImage->Size;
}

namespace {

using Rgba = std::array<uint8_t, 4>;

std::vector<uint8_t> Pattern(std::size_t length, uint8_t seed)
{
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// Expected pixels of a DXT texture written block by block, blocks in rows
// top first: the colours a block's ends mean, which of them each of its 16
// pixels is ('0' to '3', rows top first) and, for the alpha formats, each
// pixel's alpha.
struct HandBlock {
    std::vector<Rgba> Colours;
    const char* Which;
    std::vector<uint8_t> Alphas = {};
};

Pixels FromBlocks(uint32_t width, uint32_t height, const std::vector<HandBlock>& blocks)
{
    Pixels pixels = Pixels::Filled(width, height, {0, 0, 0, 0});
    const uint32_t blocksWide = (width + 3) / 4;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t x = static_cast<uint32_t>(b % blocksWide) * 4 + i % 4;
            const uint32_t y = static_cast<uint32_t>(b / blocksWide) * 4 + i / 4;
            if (x >= width || y >= height)
                continue;
            Rgba colour = blocks[b].Colours[blocks[b].Which[i] - '0'];
            if (!blocks[b].Alphas.empty())
                colour[3] = blocks[b].Alphas[i];
            pixels.Set(x, y, colour);
        }
    }
    return pixels;
}

std::vector<uint8_t> Bytes(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> bytes;
    for (const auto& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// 8x8 DXT1, one block of each kind:
//  - four colours (c0 > c1): red, blue, 2/3 red + 1/3 blue, 1/3 red + 2/3 blue;
//  - three colours (c0 < c1): black, r=16 (132), their middle, transparent;
//  - c0 == c1 (white, white): three colours too, so index 3 is transparent;
//  - four colours green and black, every pixel the 2/3-green one.
const std::vector<uint8_t> Dxt1Blocks = Bytes({
    {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x1B, 0x00, 0x55},
    {0x00, 0x00, 0x00, 0x80, 0x1B, 0xE4, 0xFF, 0x00},
    {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xC0, 0x03},
    {0xE0, 0x07, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0xAA},
});
const Pixels Dxt1Expected = FromBlocks(8, 8, {
    {{{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}, "0123" "3210" "0000" "1111"},
    {{{0, 0, 0, 255}, {132, 0, 0, 255}, {66, 0, 0, 255}, {0, 0, 0, 0}}, "3210" "0123" "3333" "0000"},
    {{{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}}, "0000" "3333" "0003" "3000"},
    {{{0, 255, 0, 255}, {0, 0, 0, 255}, {0, 170, 0, 255}, {0, 85, 0, 255}}, "2222" "2222" "2222" "2222"},
});

// 4x4 DXT3: pixel i has alpha i (x 17); black and white ends in the order
// DXT1 would read as three colours, but DXT3 always has four: 1/3 white.
const std::vector<uint8_t> Dxt3Block = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                        0x00, 0x00, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
const Pixels Dxt3Expected = FromBlocks(4, 4, {
    {{{0, 0, 0, 255}, {255, 255, 255, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}}, "2222" "2222" "2222" "2222",
     {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
});

// 8x8 DXT5, pixel i of each block with alpha index i % 8:
//  - a0 210 > a1 0: six values between them in sevenths; colours red, blue, all red;
//  - a0 0 <= a1 100: four values in fifths, then 0 and 255; colours blue, red
//    (c0 < c1: still four colours), all the 1/3-blue one;
//  - a0 50 == a1 50: the second kind, so 0 and 255 at its end; all white;
//  - a0 255 > a1 0 in sevenths again, the fractions cut; all black.
const std::vector<uint8_t> Dxt5Blocks = Bytes({
    {0xD2, 0x00, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA, 0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x64, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA, 0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x32, 0x32, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xFF, 0x00, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
});
const Pixels Dxt5Expected = FromBlocks(8, 8, {
    {{{255, 0, 0, 255}}, "0000" "0000" "0000" "0000",
     {210, 0, 180, 150, 120, 90, 60, 30, 210, 0, 180, 150, 120, 90, 60, 30}},
    {{{0, 0, 255, 255}, {255, 0, 0, 255}, {85, 0, 170, 255}, {170, 0, 85, 255}}, "3333" "3333" "3333" "3333",
     {0, 100, 20, 40, 60, 80, 0, 255, 0, 100, 20, 40, 60, 80, 0, 255}},
    {{{255, 255, 255, 255}}, "0000" "0000" "0000" "0000",
     {50, 50, 50, 50, 50, 50, 0, 255, 50, 50, 50, 50, 50, 50, 0, 255}},
    {{{0, 0, 0, 255}}, "0000" "0000" "0000" "0000",
     {255, 0, 218, 182, 145, 109, 72, 36, 255, 0, 218, 182, 145, 109, 72, 36}},
});

// 4x2 swizzled ARGB: in memory (blue, green, red, alpha) the pixels
// (0,0) (1,0) (0,1) (1,1) (2,0) (3,0) (2,1) (3,1); pixel k has red 10k.
const std::vector<uint8_t> SwizzledData = Bytes({
    {1, 2, 0, 255}, {1, 2, 10, 255}, {1, 2, 20, 255}, {1, 2, 30, 255},
    {1, 2, 40, 255}, {1, 2, 50, 255}, {1, 2, 60, 255}, {1, 2, 70, 128},
});
Pixels SwizzledExpected()
{
    Pixels pixels = Pixels::Filled(4, 2, {0, 2, 1, 255});
    const int order[2][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}};
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            pixels.Set(x, y, {static_cast<uint8_t>(10 * order[y][x]), 2, 1, static_cast<uint8_t>(order[y][x] == 7 ? 128 : 255)});
    return pixels;
}

// 2x2 linear ARGB, rows in order.
const std::vector<uint8_t> LinearData = {0x10, 0x20, 0x30, 0x40, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFE, 0xFD, 0xFC};
const Pixels LinearExpected{2, 2, {0x30, 0x20, 0x10, 0x40, 3, 2, 1, 4, 7, 6, 5, 8, 0xFD, 0xFE, 0xFF, 0xFC}};

// Pixels the encoders keep exactly: per 4x4 block two colours of RGB565
// (and alphas of 17s), different in every block.
Pixels TwoColourBlocks(uint32_t width, uint32_t height, bool alpha)
{
    Pixels pixels = Pixels::Filled(width, height, {0, 0, 0, 255});
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t block = (y / 4) * 37 + (x / 4) * 11;
            const bool second = ((x ^ y) & 1) != 0;
            const uint8_t r = static_cast<uint8_t>(((block * 3) % 32) * 8 | (((block * 3) % 32) >> 2));
            const uint8_t g = static_cast<uint8_t>(second ? 0xFF : 0);
            const uint8_t b = static_cast<uint8_t>(second ? 0 : 0xFF);
            const uint8_t a = alpha ? static_cast<uint8_t>(17 * ((x + y) % 16)) : 255;
            pixels.Set(x, y, {second ? uint8_t{0} : r, g, b, a});
        }
    }
    return pixels;
}

Pixels Gradient(uint32_t width, uint32_t height)
{
    Pixels pixels = Pixels::Filled(width, height, {0, 0, 0, 0});
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels.Set(x, y, {static_cast<uint8_t>(x * 13), static_cast<uint8_t>(y * 29), static_cast<uint8_t>(x ^ y),
                              static_cast<uint8_t>(255 - x - y)});
    return pixels;
}

// A disc game as the build tools write one: code, data, title and save image.
XbeSpec Game(std::vector<uint8_t> titleImage)
{
    XbeSpec spec;
    Certificate& cert = spec.certificate;
    cert.titleId = 0x4D530004;
    cert.titleName = Units("Harbor Run");
    cert.alternateTitleIds = {0x4D530005, 0x4D530104, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12345678};
    cert.allowedMedia = 0x00000003;
    cert.regions = XbeRegionNorthAmerica | XbeRegionJapan | XbeRegionRestOfWorld;
    cert.ratings = 0x00000004;
    cert.discNumber = 1;
    cert.version = 0x00010002;
    spec.sections = {
        {".text", Pattern(300, 1), 0x16, 0x400},
        {".data", Pattern(40, 2), 0x3, 0x1000},
        {"$$XTIMAGE", std::move(titleImage), 0x0},
        {"$$XSIMAGE", EncodeXpr0(FormatDxt1, Pixels::Filled(8, 8, {0, 0, 255, 255}), 0x40), 0x0},
    };
    return spec;
}

XbeSpec Homebrew()
{
    XbeSpec spec;
    spec.certificate.titleName = Units("cube");
    spec.certificate.regions = 0x80000007;
    spec.sections = {{".text", Pattern(64, 3)}, {".rdata", Pattern(16, 4)}};
    return spec;
}

// What the reader has to find in a sound file: the writer's every field.
XbeIdentity Expected(const XbeSpec& spec, const XbeFile& file, const std::string& titleName, const std::string& idText)
{
    XbeIdentity id;
    id.BaseAddress = spec.baseAddress;
    id.HeadersSize = file.headersSize;
    id.CertificateAddress = spec.baseAddress + file.certificateOffset;
    id.CertificateSize = spec.certificate.size;
    id.TitleId = spec.certificate.titleId;
    id.TitleIdText = idText;
    id.TitleName = titleName;
    std::copy(spec.certificate.alternateTitleIds.begin(), spec.certificate.alternateTitleIds.end(),
              id.AlternateTitleIds.begin());
    id.AllowedMedia = spec.certificate.allowedMedia;
    id.Regions = spec.certificate.regions;
    id.Ratings = spec.certificate.ratings;
    id.DiscNumber = spec.certificate.discNumber;
    id.Version = spec.certificate.version;
    for (std::size_t i = 0; i < spec.sections.size(); ++i) {
        const Section& s = spec.sections[i];
        const uint32_t size = static_cast<uint32_t>(s.data.size());
        id.Sections.push_back({s.name, s.flags, file.virtualAddresses[i], s.virtualSize ? s.virtualSize : size,
                               file.rawOffsets[i], size});
        if (s.name == "$$XTIMAGE" && !id.TitleImage)
            id.TitleImage = XbeFileRange{file.rawOffsets[i], size};
        if (s.name == "$$XSIMAGE" && !id.SaveImage)
            id.SaveImage = XbeFileRange{file.rawOffsets[i], size};
    }
    return id;
}

bool ReadsCertificate(XbeProblem problem)
{
    return problem == XbeProblem::None || problem == XbeProblem::SectionCountOutOfRange ||
           problem == XbeProblem::SectionTableOutOfRange || problem == XbeProblem::SectionNameOutOfRange ||
           problem == XbeProblem::SectionNameUnterminated;
}

struct Case {
    std::string Name;
    XbeSpec Spec;
    std::function<void(XbeFile&)> Damage;
    XbeProblem Problem = XbeProblem::None;
    std::string TitleName = "Harbor Run";  // written by hand, for the rows that reach the certificate
    std::string TitleIdText = "MS-004";
    XprProblem Image = XprProblem::None;   // decoding the title image section, where there is one
    std::optional<Pixels> ImagePixels = {};
    // The damage moved the title image section (the third) there.
    std::optional<uint32_t> TitleImageMovedTo = {};
};

// Sets a field of a section's header (sections by their index).
std::function<void(XbeFile&)> SectionField(std::size_t section, uint32_t field, uint32_t value)
{
    return [=](XbeFile& f) { f.PutSectionField(section, field, value); };
}
std::function<void(XbeFile&)> Field(uint32_t offset, uint32_t value)
{
    return [=](XbeFile& f) { f.PutU32(offset, value); };
}
std::function<void(XbeFile&)> CutTo(std::size_t size)
{
    return [=](XbeFile& f) { f.Cut(size); };
}
// Changes the title image's bytes in place (offsets from the section's start).
std::function<void(XbeFile&)> ImageField(uint32_t offset, uint32_t value)
{
    return [=](XbeFile& f) { f.PutU32(f.rawOffsets[2] + offset, value); };
}

XbeSpec WithCertificate(XbeSpec spec, std::function<void(Certificate&)> change)
{
    change(spec.certificate);
    return spec;
}

std::vector<Case> Cases()
{
    const auto dxt1 = Xpr0(FormatDxt1, 3, 3, Dxt1Blocks);
    std::vector<Case> cases = {
        // Every field, each pixel format.
        {"classic certificate, hand-made DXT1 blocks", Game(dxt1), nullptr, XbeProblem::None, "Harbor Run", "MS-004",
         XprProblem::None, Dxt1Expected},
        {"hand-made DXT3 block", Game(Xpr0(FormatDxt3, 2, 2, Dxt3Block, 0x40)), nullptr, XbeProblem::None, "Harbor Run",
         "MS-004", XprProblem::None, Dxt3Expected},
        {"hand-made DXT5 blocks", Game(Xpr0(FormatDxt5, 3, 3, Dxt5Blocks)), nullptr, XbeProblem::None, "Harbor Run",
         "MS-004", XprProblem::None, Dxt5Expected},
        {"hand-made swizzled ARGB", Game(Xpr0(FormatArgbSwizzled, 2, 1, SwizzledData)), nullptr, XbeProblem::None,
         "Harbor Run", "MS-004", XprProblem::None, SwizzledExpected()},
        {"hand-made linear ARGB", Game(Xpr0(FormatArgbLinear, 1, 1, LinearData)), nullptr, XbeProblem::None,
         "Harbor Run", "MS-004", XprProblem::None, LinearExpected},
        {"typical title image: 128x128 DXT1 after a 0x800-byte header",
         Game(EncodeXpr0(FormatDxt1, TwoColourBlocks(128, 128, false))), nullptr, XbeProblem::None, "Harbor Run",
         "MS-004", XprProblem::None, TwoColourBlocks(128, 128, false)},
        {"encoded DXT3", Game(EncodeXpr0(FormatDxt3, TwoColourBlocks(16, 8, true))), nullptr, XbeProblem::None,
         "Harbor Run", "MS-004", XprProblem::None, TwoColourBlocks(16, 8, true)},
        {"encoded swizzled ARGB, wider than high", Game(EncodeXpr0(FormatArgbSwizzled, Gradient(32, 8))), nullptr,
         XbeProblem::None, "Harbor Run", "MS-004", XprProblem::None, Gradient(32, 8)},
        {"encoded swizzled ARGB, higher than wide", Game(EncodeXpr0(FormatArgbSwizzled, Gradient(4, 16))), nullptr,
         XbeProblem::None, "Harbor Run", "MS-004", XprProblem::None, Gradient(4, 16)},
        {"encoded linear ARGB", Game(EncodeXpr0(FormatArgbLinear, Gradient(16, 4))), nullptr, XbeProblem::None,
         "Harbor Run", "MS-004", XprProblem::None, Gradient(16, 4)},
        {"DXT1 of 2x1: one block, cut to the image", Game(Xpr0(FormatDxt1, 1, 0, {0x00, 0xF8, 0x1F, 0x00, 0x04, 0, 0, 0})),
         nullptr, XbeProblem::None, "Harbor Run", "MS-004", XprProblem::None,
         Pixels{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}}},
        {"a total size past the section's end, the data inside it",
         Game(dxt1), ImageField(0x04, 0x100000), XbeProblem::None, "Harbor Run", "MS-004", XprProblem::None,
         Dxt1Expected},
        {"newer, longer certificate; title with accents, CJK and a surrogate pair",
         WithCertificate(Game(dxt1),
                         [](Certificate& c) {
                             c.size = 0x1EC;
                             c.titleName = u"Caf\u00E9 \u6771\u4EAC \U0001F3AE!";
                         }),
         nullptr, XbeProblem::None, "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xAE!", "MS-004",
         XprProblem::None, Dxt1Expected},
        {"title of 40 characters without a NUL",
         WithCertificate(Game(dxt1), [](Certificate& c) { c.titleName = Units(std::string(39, 'T') + "Z"); }),
         nullptr, XbeProblem::None, std::string(39, 'T') + "Z"},
        {"unpaired surrogates, a high one as the 40th character",
         WithCertificate(Game(dxt1),
                         [](Certificate& c) {
                             c.titleName = u"A";
                             c.titleName += char16_t(0xD800);
                             c.titleName += u"B";
                             c.titleName += char16_t(0xDC00);
                             c.titleName += char16_t(0xDFFF);
                             c.titleName += char16_t(0xD83C);
                             c.titleName += std::u16string(33, u'x');
                             c.titleName += char16_t(0xDBFF);
                             // Its partner would be the 41st unit: the first alternate ID's low half.
                             c.alternateTitleIds[0] = 0x4D53DC05;
                         }),
         nullptr, XbeProblem::None,
         "A\xEF\xBF\xBD" "B\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" + std::string(33, 'x') + "\xEF\xBF\xBD"},
        {"title that stops at its first NUL",
         WithCertificate(Game(dxt1), [](Certificate& c) { c.titleName = std::u16string(u"Run\0Hidden", 10); }), nullptr,
         XbeProblem::None, "Run"},
        {"title ID with bytes that are no letters", WithCertificate(Game(dxt1), [](Certificate& c) {
             c.titleId = 0x0A4B1234;
         }), nullptr, XbeProblem::None, "Harbor Run", "?K-4660"},
        {"homebrew: no images, title ID 0, another base address",
         [] {
             XbeSpec spec = Homebrew();
             spec.baseAddress = 0x00400000;
             return spec;
         }(),
         nullptr, XbeProblem::None, "cube", "?\?-000"},
        {"no sections at all", [] {
             XbeSpec spec = Homebrew();
             spec.sections.clear();
             return spec;
         }(), Field(SectionHeadersAddressAt, 0), XbeProblem::None, "cube", "?\?-000"},

        // Files that are no XBE, or cut.
        {"three bytes", Homebrew(), CutTo(3), XbeProblem::TooShort},
        {"no magic", Homebrew(), Field(0, 0x00905A4D), XbeProblem::NoMagic},
        {"cut inside the image header", Homebrew(), CutTo(0x177), XbeProblem::TooShort},
        {"headers smaller than the image header", Homebrew(), Field(HeadersSizeAt, 0x177),
         XbeProblem::HeadersSizeOutOfRange},
        {"headers of 2 GiB", Homebrew(), Field(HeadersSizeAt, 0x80000000), XbeProblem::HeadersSizeOutOfRange},
        {"base address where the headers would pass 4 GiB", Homebrew(), Field(BaseAddressAt, 0xFFFFFF00),
         XbeProblem::BaseAddressOutOfRange},

        // Addresses past the end.
        {"cut one byte before the headers' end", Game(dxt1), [](XbeFile& f) { f.Cut(f.headersSize - 1); },
         XbeProblem::HeadersCut},
        {"certificate address below the base", Game(dxt1), Field(CertificateAddressAt, 0x178),
         XbeProblem::CertificateOutOfRange},
        {"certificate past the headers", Game(dxt1),
         [](XbeFile& f) { f.PutU32(CertificateAddressAt, 0x10000 + f.headersSize - 0xAF); },
         XbeProblem::CertificateOutOfRange},
        {"certificate address at the top of 4 GiB", Game(dxt1), Field(CertificateAddressAt, 0xFFFFFFF0),
         XbeProblem::CertificateOutOfRange},
        {"section count of 4 billion", Game(dxt1), Field(SectionCountAt, 0xFFFFFFFF),
         XbeProblem::SectionCountOutOfRange},
        {"section count one past the bound", Game(dxt1), Field(SectionCountAt, XbeMaxSections + 1),
         XbeProblem::SectionCountOutOfRange},
        {"section table longer than the headers", Game(dxt1), Field(SectionCountAt, XbeMaxSections),
         XbeProblem::SectionTableOutOfRange},
        {"section table address below the base", Game(dxt1), Field(SectionHeadersAddressAt, 0x4000),
         XbeProblem::SectionTableOutOfRange},
        {"section table address wrapping past 4 GiB", Game(dxt1), Field(SectionHeadersAddressAt, 0xFFFFFFC8),
         XbeProblem::SectionTableOutOfRange},
        {"section name address past the headers", Game(dxt1),
         [](XbeFile& f) { f.PutSectionField(1, SectionNameAddressAt, 0x10000 + f.headersSize); },
         XbeProblem::SectionNameOutOfRange},
        {"section name address below the base", Game(dxt1), SectionField(3, SectionNameAddressAt, 0xFFFF),
         XbeProblem::SectionNameOutOfRange},
        {"last section name without its NUL", Game(dxt1),
         [](XbeFile& f) { f.bytes[f.headersSize - 1] = 'E'; }, XbeProblem::SectionNameUnterminated},
        {"title image section past the file's end", Game(dxt1), SectionField(2, 0x0C, 0x7FFFF000),
         XbeProblem::None, "Harbor Run", "MS-004", XprProblem::TooShort, {}, 0x7FFFF000},

        // XPR0 sizes that lie, and what is no texture.
        {"unsupported pixel format", Game(Xpr0(0x05, 3, 3, Dxt1Blocks)), nullptr, XbeProblem::None, "Harbor Run",
         "MS-004", XprProblem::UnsupportedFormat},
        {"2048 pixels wide", Game(Xpr0(FormatDxt1, 11, 3, Dxt1Blocks)), nullptr, XbeProblem::None, "Harbor Run",
         "MS-004", XprProblem::SizeOutOfRange},
        {"32768x32768 claimed", Game(Xpr0(FormatArgbLinear, 15, 15, LinearData)), nullptr, XbeProblem::None,
         "Harbor Run", "MS-004", XprProblem::SizeOutOfRange},
        {"sides larger than the data", Game(Xpr0(FormatDxt1, 4, 3, Dxt1Blocks)), nullptr, XbeProblem::None,
         "Harbor Run", "MS-004", XprProblem::DataPastSection},
        {"data offset past the section", Game(dxt1), ImageField(0x08, 0x900), XbeProblem::None, "Harbor Run", "MS-004",
         XprProblem::DataPastSection},
        {"data offset at the top of 4 GiB", Game(dxt1), ImageField(0x08, 0xFFFFFFF0), XbeProblem::None, "Harbor Run",
         "MS-004", XprProblem::DataPastSection},
        {"total size shorter than the data", Game(dxt1), ImageField(0x04, 0x810), XbeProblem::None, "Harbor Run",
         "MS-004", XprProblem::DataPastTotalSize},
        {"title image without XPR0", Game(Pattern(0x40, 9)), nullptr, XbeProblem::None, "Harbor Run", "MS-004",
         XprProblem::NoMagic},
        {"title image shorter than a texture header", Game(std::vector<uint8_t>{'X', 'P', 'R', '0', 1, 2}), nullptr,
         XbeProblem::None, "Harbor Run", "MS-004", XprProblem::TooShort},
        {"title image section of the headers' own bytes", Game(dxt1), SectionField(2, 0x0C, 0), XbeProblem::None,
         "Harbor Run", "MS-004", XprProblem::NoMagic, {}, 0},
    };
    return cases;
}

// The title image's bytes as a caller would fetch them: the section's range
// of the file, as far as the file holds it.
std::span<const uint8_t> TitleImageBytes(const XbeFile& file, const XbeIdentity& id)
{
    const std::span<const uint8_t> whole(file.bytes);
    if (!id.TitleImage || id.TitleImage->Offset >= whole.size())
        return {};
    return whole.subspan(id.TitleImage->Offset).first(
        std::min<std::size_t>(id.TitleImage->Size, whole.size() - id.TitleImage->Offset));
}

TEST(XbeRead, TheTableOfWrittenFiles)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        XbeFile file = WriteXbe(c.Spec);
        XbeFile sound = file;
        if (c.Damage)
            c.Damage(file);
        const XbeIdentity id = ReadXbeIdentity(file.bytes);
        EXPECT_EQ(id.Problem, c.Problem) << XbeProblemText(id.Problem);
        EXPECT_EQ(id.IsXbe(), c.Problem == XbeProblem::None);

        if (c.Problem == XbeProblem::None) {
            XbeIdentity expected = Expected(c.Spec, sound, c.TitleName, c.TitleIdText);
            if (c.TitleImageMovedTo) {
                expected.Sections[2].RawAddress = *c.TitleImageMovedTo;
                expected.TitleImage->Offset = *c.TitleImageMovedTo;
            }
            EXPECT_EQ(id, expected);
            EXPECT_EQ(id.TitleName, c.TitleName);
            EXPECT_EQ(id.TitleIdText, c.TitleIdText);

            // The headers alone give the same identity; a byte less does not.
            const std::span<const uint8_t> bytes(file.bytes);
            EXPECT_EQ(XbeHeadersBytesNeeded(bytes.first(XbeProbeBytes)), id.HeadersSize);
            EXPECT_EQ(ReadXbeIdentity(bytes.first(id.HeadersSize)), id);
            EXPECT_EQ(ReadXbeIdentity(bytes.first(id.HeadersSize - 1)).Problem, XbeProblem::HeadersCut);
        } else if (ReadsCertificate(c.Problem)) {
            // The certificate's facts stay; the sections and images do not.
            EXPECT_EQ(id.TitleName, c.TitleName);
            EXPECT_EQ(id.TitleIdText, c.TitleIdText);
            EXPECT_EQ(id.Regions, c.Spec.certificate.regions);
            EXPECT_TRUE(id.Sections.empty());
            EXPECT_FALSE(id.TitleImage);
            EXPECT_FALSE(id.SaveImage);
        } else {
            EXPECT_EQ(id.TitleName, "");
            EXPECT_TRUE(id.Sections.empty());
            EXPECT_FALSE(id.TitleImage);
        }

        if (!id.TitleImage)
            continue;
        const XprImage image = DecodeXpr0(TitleImageBytes(file, id));
        EXPECT_EQ(image.Problem, c.Image) << XprProblemText(image.Problem);
        if (c.Image != XprProblem::None) {
            EXPECT_TRUE(image.Pixels.empty());
        } else if (c.ImagePixels) {
            EXPECT_EQ(image.Width, c.ImagePixels->width);
            EXPECT_EQ(image.Height, c.ImagePixels->height);
            EXPECT_EQ(image.Pixels, c.ImagePixels->rgba);
        }
        if (c.Image == XprProblem::UnsupportedFormat) {
            EXPECT_EQ(image.Format, 0x05);
        }
        // The save image of the game is 8x8 blue.
        if (id.SaveImage) {
            const std::span<const uint8_t> whole(file.bytes);
            const XprImage save = DecodeXpr0(whole.subspan(id.SaveImage->Offset, id.SaveImage->Size));
            EXPECT_EQ(save.Pixels, Pixels::Filled(8, 8, {0, 0, 255, 255}).rgba);
        }
    }
}

TEST(XbeRead, BytesNeededFromTheFirstBytes)
{
    XbeFile file = WriteXbe(Game(Xpr0(FormatDxt1, 3, 3, Dxt1Blocks)));
    const std::span<const uint8_t> bytes(file.bytes);
    struct Row {
        const char* Name;
        uint32_t HeadersSize;  // written at 0x108; 0: as the writer laid it out
        std::size_t Given;
        std::size_t Needed;
    };
    const Row rows[] = {
        {"as written", 0, XbeProbeBytes, file.headersSize},
        {"fewer than the probe", 0, XbeProbeBytes - 1, XbeProbeBytes},
        {"nothing", 0, 0, XbeProbeBytes},
        {"below the image header", 0x20, XbeProbeBytes, XbeImageHeaderBytes},
        {"the bound", XbeMaxHeadersBytes, XbeProbeBytes, XbeMaxHeadersBytes},
        {"past the bound", 0xFFFFFFFF, XbeProbeBytes, XbeMaxHeadersBytes},
    };
    for (const Row& row : rows) {
        XbeFile changed = file;
        if (row.HeadersSize)
            changed.PutU32(HeadersSizeAt, row.HeadersSize);
        EXPECT_EQ(XbeHeadersBytesNeeded(std::span<const uint8_t>(changed.bytes).first(row.Given)), row.Needed)
            << row.Name;
    }
    std::vector<uint8_t> noMagic(bytes.begin(), bytes.end());
    noMagic[0] = 'M';
    EXPECT_EQ(XbeHeadersBytesNeeded(noMagic), XbeProbeBytes);
}

TEST(XbeRead, TitleIdsAsShown)
{
    const std::pair<uint32_t, const char*> cases[] = {
        {0x4D530004, "MS-004"}, {0x41430001, "AC-001"}, {0x5A5A03E7, "ZZ-999"}, {0x5A5AFFFF, "ZZ-65535"},
        {0x33300000, "30-000"}, {0x6D730010, "ms-016"}, {0x00000000, "?\?-000"}, {0xFF2D0001, "?\?-001"},
        {0x0A0D0002, "?\?-002"}, {0x20410003, "?A-003"},
    };
    for (const auto& [id, text] : cases)
        EXPECT_EQ(XbeTitleIdText(id), text) << std::hex << id;
}

TEST(XbeRead, RegionNames)
{
    using Names = std::vector<std::string_view>;
    const std::pair<uint32_t, Names> cases[] = {
        {0x0, {}},
        {0x1, {"North America"}},
        {0x7, {"North America", "Japan", "Rest of world"}},
        {0x80000002, {"Japan", "Manufacturing"}},
        {0x7FFFFFF8, {}},
        {0xFFFFFFFF, {"North America", "Japan", "Rest of world", "Manufacturing"}},
    };
    for (const auto& [flags, names] : cases)
        EXPECT_EQ(XbeRegionNames(flags), names) << std::hex << flags;
}

TEST(XbeRead, MediaNames)
{
    using Names = std::vector<std::string_view>;
    const std::pair<uint32_t, Names> cases[] = {
        {0x0, {}},
        {0x1, {"hard disk"}},
        {0x3FF, {"hard disk", "DVD X2", "DVD/CD", "CD", "DVD-5 RO", "DVD-9 RO", "DVD-5 RW", "DVD-9 RW", "dongle",
                 "media board"}},
        {0xC0000204, {"DVD/CD", "media board", "nonsecure hard disk", "nonsecure mode"}},
        {0x3FFFFC00, {}},
    };
    for (const auto& [flags, names] : cases)
        EXPECT_EQ(XbeMediaNames(flags), names) << std::hex << flags;
}

} // namespace
