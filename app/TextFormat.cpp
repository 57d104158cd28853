/*
 * Builds a std::string from a printf-style format while the calling thread is on the "C" locale,
 * so that a decimal point is a point in any user's locale, and puts the thread's previous locale
 * back afterwards.
 */
#include "app/TextFormat.h"

#include <locale.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

} // namespace

std::string FormatText(const char* format, ...)
{
    locale_t previous = uselocale(CLocale());
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args; longer texts need this second list.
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
    uselocale(previous);
    return text;
}
