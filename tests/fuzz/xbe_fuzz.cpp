// libFuzzer target of the XBE reader: the identity of the input as a
// default.xbe, the title image it points to when the input holds it, and the
// input itself as a title image's XPR0 texture. Besides crashes and runaway
// memory it checks that the headers alone give the same identity as the
// whole input, that every text is bounded and valid UTF-8 (the title ID
// printable ASCII), and that an image has exactly its pixels.
#include "xbe/XbeIdentity.h"
#include "xbe/XprImage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool IsUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

void CheckImage(const XprImage& image)
{
    if (!image.HasImage()) {
        Check(image.Pixels.empty(), "no pixels without an image");
        return;
    }
    Check(image.Width >= 1 && image.Width <= XprMaxSide && image.Height >= 1 && image.Height <= XprMaxSide,
          "sides within the bound");
    Check(image.Pixels.size() == std::size_t{image.Width} * image.Height * 4, "four bytes a pixel");
}

void CheckIdentity(std::span<const uint8_t> input, const XbeIdentity& id)
{
    Check(id.TitleName.size() <= XbeTitleNameUnits * 3, "a title of 40 units");
    Check(IsUtf8(id.TitleName), "the title is UTF-8");
    for (char c : id.TitleIdText)
        Check(c >= 0x20 && c < 0x7F, "the title ID is printable");
    if (!id.IsXbe()) {
        Check(id.Sections.empty() && !id.TitleImage && !id.SaveImage, "no sections without an XBE");
        return;
    }
    Check(id.TitleIdText.size() >= 6, "letters, dash, three digits");
    Check(id.HeadersSize >= XbeImageHeaderBytes && id.HeadersSize <= XbeMaxHeadersBytes, "headers size bounded");
    Check(id.HeadersSize <= input.size(), "the headers were given");
    Check(id.Sections.size() <= XbeMaxSections, "sections bounded");
    for (const XbeSection& section : id.Sections) {
        Check(section.Name.size() <= XbeMaxSectionNameBytes, "names bounded");
        Check(section.Name.find('\0') == std::string::npos, "names end at their NUL");
    }
    Check(XbeHeadersBytesNeeded(input.first(XbeProbeBytes)) == id.HeadersSize, "the bytes needed are the headers");
    Check(ReadXbeIdentity(input.first(id.HeadersSize)) == id, "the headers alone say the same");
    if (id.HeadersSize > XbeImageHeaderBytes)
        Check(ReadXbeIdentity(input.first(id.HeadersSize - 1)).Problem == XbeProblem::HeadersCut, "cut headers");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    const XbeIdentity id = ReadXbeIdentity(input);
    CheckIdentity(input, id);
    if (id.TitleImage && id.TitleImage->Offset < size) {
        const std::size_t room = size - id.TitleImage->Offset;
        CheckImage(DecodeXpr0(input.subspan(id.TitleImage->Offset, std::min<std::size_t>(room, id.TitleImage->Size))));
    }
    CheckImage(DecodeXpr0(input));
    return 0;
}
