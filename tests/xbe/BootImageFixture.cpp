#include "BootImageFixture.h"

#include <png.h>

#include <fstream>
#include <iterator>

namespace bootimage {

using xisotest::ImageWriter;
using xisotest::Node;

std::vector<uint8_t> BytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

xbetest::Pixels TitlePixels()
{
    xbetest::Pixels pixels = xbetest::Pixels::Filled(64, 32, {20, 40, 200, 255});
    for (uint32_t x = 0; x < 64; ++x)
        pixels.Set(x, x / 2, {250, static_cast<uint8_t>(4 * x), 10, 255});
    return pixels;
}

std::vector<uint8_t> GameXbe()
{
    xbetest::XbeSpec spec;
    spec.certificate.titleId = 0x4D530004;
    spec.certificate.titleName = xbetest::Units("Harbor Nights");
    spec.certificate.alternateTitleIds[0] = 0x4D530005;
    spec.certificate.allowedMedia = 0x2;
    spec.certificate.regions = 0x5;
    spec.certificate.ratings = 3;
    spec.certificate.discNumber = 1;
    spec.certificate.version = 0x107;
    spec.sections = {{".text", xisotest::PatternBytes(20000, 3)},
                     {"$$XTIMAGE", xbetest::EncodeXpr0(xbetest::FormatArgbLinear, TitlePixels())}};
    return xbetest::WriteXbe(spec).bytes;
}

std::vector<uint8_t> LauncherXbe()
{
    xbetest::XbeSpec spec;
    spec.certificate.titleId = 0x41540001;
    spec.certificate.titleName = xbetest::Units("Attach");
    spec.certificate.allowedMedia = 0x40000001;
    spec.certificate.regions = 0x80000007;
    spec.certificate.version = 2;
    spec.sections = {{".text", xisotest::PatternBytes(6000, 9)}};
    return xbetest::WriteXbe(spec).bytes;
}

GameImage MakeImage(const std::string& path, uint64_t offset, uint64_t mediaBytes)
{
    ImageWriter writer(offset);
    Node media = Node::File("intro.wmv", xisotest::PatternBytes(mediaBytes, 5));
    media.sector = 100;  // last: the used extent ends with it
    writer.Build(Node::Dir("", {Node::File("default.xbe", GameXbe()), Node::Dir("media", {media})}));
    writer.SetLength(offset + 600 * 1024);
    writer.Save(path);
    GameImage image;
    image.Path = path;
    image.Offset = offset;
    image.UsedBytes = 100 * 2048 + (mediaBytes + 2047) / 2048 * 2048;
    image.FileSystemBytes = 600 * 1024;
    return image;
}

std::vector<uint8_t> FileSystemBytes(const GameImage& image, uint64_t length)
{
    const std::vector<uint8_t> all = BytesOf(image.Path);
    return std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(image.Offset),
                                all.begin() + static_cast<std::ptrdiff_t>(image.Offset + length));
}

std::vector<uint8_t> DecodePng(const std::vector<uint8_t>& png, uint32_t& width, uint32_t& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    width = image.width;
    height = image.height;
    return pixels;
}


} // namespace bootimage
