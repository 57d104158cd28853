/*
 * Encodes RGBA pixels as a PNG in memory: libpng hands its output piece by piece to a callback
 * that appends to the result vector.
 */
#include "xbe/PngEncode.h"

#include <png.h>

#include <csetjmp>

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Needed though it does nothing: given a null flush function, libpng falls back to its own, which
// takes the io pointer for a FILE.
void NoFlush(png_structp) {}

} // namespace

std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, std::span<const uint8_t> rgba)
{
    std::vector<uint8_t> out;
    // With both sides at most 0x7FFFFFFF the 64-bit product cannot wrap. Larger sides could:
    // 0x80000000 squared times 4 is 2^64, which wraps to 0 and would match an empty span.
    if (width == 0 || height == 0 || uint64_t{width} * height * 4 != rgba.size() || width > 0x7FFFFFFF ||
        height > 0x7FFFFFFF)
        return out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return out;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return out;
    }
    // libpng reports its errors by a long jump back here; nothing above holds
    // anything but the output, which is given up then.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t row = 0; row < height; ++row)
        png_write_row(png, const_cast<png_bytep>(rgba.data() + uint64_t{row} * width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}
