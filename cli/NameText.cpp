/*
 * Decodes UTF-8 one sequence at a time and rewrites names that an output could not carry.
 * IsValidUtf8 and JsonName step through a name by the length that the shared decoder returns,
 * where 0 marks a byte that starts no valid sequence. PrintableName looks at single bytes instead,
 * so it passes bytes from 0x80 up unchanged, valid UTF-8 or not.
 */
#include "cli/NameText.h"

#include <cstdint>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at the start of text, 0 when none.
std::size_t ValidSequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    // The text must not be empty, because its first byte is read before any length check; the
    // callers' loop conditions see to that.
    const uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length;
    uint32_t minimum;
    uint32_t point;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, point = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (byte(i) & 0x3F);
    }
    // The minimum catches overlong forms: C0 AF decodes to 0x2F, which is below 0x80, so it is
    // refused although its bits are well formed.
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

std::string HexByte(uint8_t value)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", value);
    return text;
}

} // namespace

bool IsValidUtf8(std::string_view name)
{
    for (std::size_t at = 0; at < name.size();) {
        std::size_t length = ValidSequenceLength(name.substr(at));
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string JsonName(std::string_view name, bool& escaped)
{
    escaped = !IsValidUtf8(name);
    if (!escaped)
        return std::string(name);
    std::string text;
    for (std::size_t at = 0; at < name.size();) {
        std::size_t length = ValidSequenceLength(name.substr(at));
        if (length == 0) {
            text += HexByte(static_cast<uint8_t>(name[at]));
            // Skips one byte, not the length the lead byte promised, so good text right behind it
            // survives: E9 41 becomes "\xE9A".
            ++at;
        } else {
            if (name[at] == '\\')
                text += "\\\\";
            else
                text.append(name.substr(at, length));
            at += length;
        }
    }
    return text;
}

std::string PrintableName(std::string_view name)
{
    std::string text;
    for (char c : name) {
        const auto value = static_cast<uint8_t>(c);
        if (value < 0x20 || value == 0x7F)
            text += HexByte(value);
        else
            text += c;
    }
    return text;
}
