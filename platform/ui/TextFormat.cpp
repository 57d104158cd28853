/*
 * Formats printf-style text with "." as the decimal point, first into a stack buffer and a second
 * time into a heap buffer only when the text needs 256 bytes or more.
 */
#include "platform/ui/TextFormat.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/ui/ClassicLocale.h"

std::string FormatText(const char* format, ...)
{
    ClassicLocaleScope classic;
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so a second pass needs this copy.
    va_list again;
    va_copy(again, args);
    char small[256];
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
        text.assign(small, static_cast<size_t>(length));
    } else if (length >= 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}
