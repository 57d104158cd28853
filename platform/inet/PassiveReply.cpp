/*
 * Extracts the data port from the server's two kinds of passive reply, working on one line of text
 * and giving nothing when the form or the range is wrong. The extended form must follow the first
 * opening parenthesis exactly; the older one is searched for along the line, with or without
 * parentheses. The host numbers of the older form are checked but not returned.
 */
#include "platform/inet/PassiveReply.h"

#include <array>
#include <charconv>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number of at most five digits at text[at]; moves at past it.
std::optional<unsigned> NumberAt(std::string_view text, size_t& at)
{
    size_t start = at;
    // Takes up to six digits, one more than allowed, so that a longer number is refused and not
    // cut to its first five.
    while (at < text.size() && IsDigit(text[at]) && at - start < 6)
        ++at;
    if (at == start || at - start > 5)
        return std::nullopt;
    unsigned value = 0;
    std::from_chars(text.data() + start, text.data() + at, value);
    return value;
}

std::optional<uint16_t> ValidPort(unsigned port)
{
    if (port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(port);
}

} // namespace

std::optional<uint16_t> ExtendedPassivePort(std::string_view line)
{
    // "(<d><d><d>port<d>)": the three delimiters stand for the protocol and
    // the address, left out.
    size_t open = line.find('(');
    if (open == std::string_view::npos || open + 4 >= line.size())
        return std::nullopt;
    char delimiter = line[open + 1];
    if (delimiter < 33 || delimiter > 126 || IsDigit(delimiter) || line[open + 2] != delimiter ||
        line[open + 3] != delimiter)
        return std::nullopt;
    size_t at = open + 4;
    std::optional<unsigned> port = NumberAt(line, at);
    if (!port || at + 1 >= line.size() || line[at] != delimiter || line[at + 1] != ')')
        return std::nullopt;
    return ValidPort(*port);
}

std::optional<uint16_t> PassivePort(std::string_view line)
{
    // Six numbers "h1,h2,h3,h4,p1,p2" after the reply code.
    for (size_t start = 4; start < line.size(); ++start) {
        // Tries only the first digit of a number, so a failed try does not resume inside it.
        // Starting at 4 keeps start - 1 within the line.
        if (!IsDigit(line[start]) || IsDigit(line[start - 1]))
            continue;
        std::array<unsigned, 6> numbers{};
        size_t at = start;
        size_t count = 0;
        for (; count < numbers.size(); ++count) {
            std::optional<unsigned> number = NumberAt(line, at);
            if (!number || *number > 255)
                break;
            numbers[count] = *number;
            if (count + 1 < numbers.size()) {
                if (at >= line.size() || line[at] != ',')
                    break;
                ++at;
            }
        }
        // An ending of 19,137 gives 19 * 256 + 137 = 5001. A shorter run of numbers leaves count
        // below six, and the search goes on.
        if (count == numbers.size())
            return ValidPort(numbers[4] * 256 + numbers[5]);
    }
    return std::nullopt;
}
