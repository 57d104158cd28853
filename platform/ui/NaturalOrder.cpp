#include "platform/ui/NaturalOrder.h"

#include <algorithm>
#include <cstddef>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

unsigned char Fold(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

// The digits of the run that starts at at, without its leading zeros; at
// moves past the run.
std::string_view NumberAt(std::string_view text, std::size_t& at)
{
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at]))
        ++at;
    std::string_view digits = text.substr(start, at - start);
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

} // namespace

int CompareNatural(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const std::string_view x = NumberAt(a, i);
            const std::string_view y = NumberAt(b, j);
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0)
                return c < 0 ? -1 : 1;
            continue;
        }
        // A run of digits against any other character: the characters decide,
        // which places every number where its first digit would stand.
        const unsigned char x = Fold(a[i]), y = Fold(b[j]);
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

bool StartsWithFolded(std::string_view text, std::string_view prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (Fold(text[k]) != Fold(prefix[k]))
            return false;
    return true;
}

bool ContainsFolded(std::string_view text, std::string_view part)
{
    if (part.empty())
        return true;
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at)
        if (StartsWithFolded(text.substr(at), part))
            return true;
    return false;
}
