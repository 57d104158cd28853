#pragma once

#include <cstdint>
#include <vector>

// A list entry's picture as its maker hands it over: decoded pixels (RGBA,
// 8 bits each, rows top first) or the bytes of a JPEG or PNG file as they
// stand. The view decodes and scales it to the row; pixels that do not fill
// Width x Height, and bytes that do not decode, show no picture.
struct ListIcon {
    enum class Form { Rgba, Jpeg, Png };
    Form Kind = Form::Rgba;
    uint32_t Width = 0, Height = 0;  // Rgba only
    std::vector<uint8_t> Bytes;
};
