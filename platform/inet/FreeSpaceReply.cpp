/*
 * Searches a completed reply line by line, in any letter case, for the free-space phrase, and
 * turns the number after the next colon into bytes; the first line that parses wins.
 */
#include "platform/inet/FreeSpaceReply.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// Must stay in lower case, since it is sought in lowered text.
constexpr const char* Phrase = "free disk space";

std::string Lower(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "1.234.567.890", "1,234", "1234567890": digits, grouped in threes after the
// first group when separated; nothing but blanks after them.
std::optional<uint64_t> GroupedNumber(const std::string& text, size_t at)
{
    while (at < text.size() && text[at] == ' ')
        ++at;
    std::string digits;
    size_t group = 0;
    bool grouped = false;
    char separator = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (IsDigit(c)) {
            digits += c;
            ++group;
            continue;
        }
        // A different second separator ends the loop: "1.234,5" stops at the comma and is refused
        // below as trailing text.
        if ((c == '.' || c == ',') && !digits.empty() && (separator == 0 || separator == c)) {
            // "1234.567" fails here, its first group having four digits.
            if ((grouped && group != 3) || (!grouped && group > 3))
                return std::nullopt;
            separator = c;
            grouped = true;
            group = 0;
            continue;
        }
        break;
    }
    // A trailing separator leaves group at 0 and is refused. Nineteen digits always fit in 64
    // bits, so stoull cannot overflow.
    if (digits.empty() || (grouped && group != 3) || digits.size() > 19)
        return std::nullopt;
    if (text.find_first_not_of(" \r", at) != std::string::npos)
        return std::nullopt;
    return std::stoull(digits);
}

} // namespace

std::optional<uint64_t> FreeSpaceInReply(const FtpReply& reply)
{
    if (!reply.IsCompletion())
        return std::nullopt;
    for (const std::string& line : reply.Lines) {
        // The text after the code and its "-" or " ".
        if (line.size() < 4)
            continue;
        const std::string text = Lower(line.substr(4));
        const size_t phrase = text.find(Phrase);
        if (phrase == std::string::npos)
            continue;
        // Searching from the phrase skips colons earlier in the line.
        const size_t colon = text.find(':', phrase);
        if (colon == std::string::npos)
            continue;
        if (std::optional<uint64_t> bytes = GroupedNumber(text, colon + 1))
            return bytes;
    }
    return std::nullopt;
}
