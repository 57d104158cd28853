// Writes the seed corpus of the XBE reader's fuzz target (xbe_corpus/ beside
// this file) from files made by the tests' XBE writer: xbe_fuzz_seeds DIR.
// Sections are packed at 16 bytes and textures are small, so every seed
// stays far below the target's input bound.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "XbeWriter.h"

using namespace xbetest;

namespace {

// Opens in binary mode so that no byte is translated on the way out. A file that can't be opened
// gives false, since the write leaves the failed stream failed. No folder is made: dir must exist.
bool Write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The casts wrap modulo 256: x = 7 gives 280 - 256 = 24 in the first channel. The fourth is 0 in
// the two left columns and falls by 16 a row elsewhere, from 255 to 15 at y = 15, so pictures stay
// at most 16 high.
Pixels Picture(uint32_t width, uint32_t height)
{
    Pixels pixels = Pixels::Filled(width, height, {0, 0, 0, 255});
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels.Set(x, y, {static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 30), static_cast<uint8_t>(x ^ y),
                              static_cast<uint8_t>(x < 2 ? 0 : 255 - 16 * y)});
    return pixels;
}

XbeSpec Game(std::vector<uint8_t> titleImage)
{
    XbeSpec spec;
    spec.rawAlignment = 16;
    spec.certificate.titleId = 0x4D530004;
    // 14 UTF-16 units: the last character is a surrogate pair, so decoding has to join two units
    // into one four-byte UTF-8 sequence.
    spec.certificate.titleName = u"Harbor Run \u00E9\U0001F3AE";
    spec.certificate.alternateTitleIds[0] = 0x4D530005;
    spec.certificate.allowedMedia = 3;
    spec.certificate.regions = 0x80000007;
    spec.certificate.discNumber = 1;
    spec.certificate.version = 0x00010002;
    spec.sections = {{".text", std::vector<uint8_t>(32, 0xCC)},
                     {"$$XTIMAGE", std::move(titleImage)},
                     {"$$XSIMAGE", EncodeXpr0(FormatDxt1, Picture(4, 4), 0x20)}};
    return spec;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    const struct {
        const char* name;
        uint8_t format;
    } formats[] = {{"dxt1", FormatDxt1}, {"dxt3", FormatDxt3}, {"dxt5", FormatDxt5},
                   {"argb-swizzled", FormatArgbSwizzled}, {"argb-linear", FormatArgbLinear}};
    for (const auto& f : formats) {
        const std::vector<uint8_t> texture = EncodeXpr0(f.format, Picture(8, 4), 0x20);
        // The plain &= still runs the write when ok is already false, so one failure doesn't keep
        // the remaining seeds from being written.
        ok &= Write(dir, std::string("xpr0-") + f.name, texture);
        ok &= Write(dir, std::string("game-") + f.name, WriteXbe(Game(texture)).bytes);
    }

    XbeSpec longer = Game(EncodeXpr0(FormatDxt1, Picture(16, 16), 0x20));
    longer.certificate.size = 0x1EC;
    // Forty units fill the title field to its end, with no room for a terminating NUL.
    longer.certificate.titleName = std::u16string(40, u'N');
    ok &= Write(dir, "game-newer-certificate", WriteXbe(longer).bytes);

    XbeSpec homebrew;
    homebrew.rawAlignment = 16;
    homebrew.certificate.titleName = u"cube";
    homebrew.sections = {{".text", std::vector<uint8_t>(16, 0x90)}, {".data", {}}, {"D3D", {}}};
    ok &= Write(dir, "homebrew", WriteXbe(homebrew).bytes);

    // Only the headers, as a console's server hands them out.
    XbeFile headers = WriteXbe(Game(EncodeXpr0(FormatDxt5, Picture(4, 4), 0x20)));
    // The headers still name the image sections, but their bytes are gone.
    headers.Cut(headers.headersSize);
    ok &= Write(dir, "headers-only", headers.bytes);

    return ok ? 0 : 1;
}
