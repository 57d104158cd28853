#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Little-endian fields of the XBE and XPR0 layouts. The callers have checked
// that the field lies inside the span.
namespace xbebytes {

inline uint32_t U32(std::span<const uint8_t> bytes, std::size_t at)
{
    return uint32_t{bytes[at]} | (uint32_t{bytes[at + 1]} << 8) | (uint32_t{bytes[at + 2]} << 16) |
           (uint32_t{bytes[at + 3]} << 24);
}

} // namespace xbebytes
