/*
 * Converts floats to dialog text and back with a decimal point whatever the user's locale. Parsing
 * trims blanks, lets through only the characters of a decimal number, converts, then checks the
 * range; value is written only on success.
 */
#include <locale.h>
#include <stdlib.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/ui/ClassicLocale.h"
#include "platform/ui/Dialog.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::string FormatDialogFloat(float value)
{
    ClassicLocaleScope classic;
    char buffer[64];
    // Six significant digits: 0.1f gives "0.1", and 1234567 gives "1.23457e+06", a form
    // ParseDialogFloat reads back.
    std::snprintf(buffer, sizeof buffer, "%.*g", 6, static_cast<double>(value));
    return buffer;
}

bool ParseDialogFloat(const std::string& text, float& value)
{
    size_t begin = 0;
    while (begin < text.size() && IsBlank(text[begin]))
        ++begin;
    size_t end = text.size();
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    if (begin == end)
        return false;
    const std::string number = text.substr(begin, end - begin);
    // Plain decimal numbers only: no hexadecimal forms, no inf or nan words.
    for (char c : number)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    char* stop = nullptr;
    const double d = strtod_l(number.c_str(), &stop, ClassicLocale());
    // The character filter still passes "e5" and "1-2"; the first converts nothing and the second
    // stops at the minus, so both fail here.
    if (stop == number.c_str() || *stop != '\0')
        return false;
    // 1e39 is finite as a double but too large for a float.
    if (!std::isfinite(d) || std::fabs(d) > FLT_MAX)
        return false;
    value = static_cast<float>(d);
    return true;
}
