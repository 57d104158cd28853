#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether a name that came from a listing (of the Xbox, or of an image) can
// name one entry inside its folder, on either side: not empty, not "." or
// "..", no "/", "\" or NUL, and at most 255 bytes. Nothing built from a name
// that fails this is ever joined to a path or sent to the server.
inline bool IsSafeEntryName(std::string_view name)
{
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Names in messages are cut to this many characters, "..." marking the cut.
constexpr std::size_t MessageNameLimit = 120;

// Control characters (NUL, CR, LF and the like) show as "?".
inline std::string CutName(std::string_view name)
{
    std::string shown(name.size() <= MessageNameLimit ? name : name.substr(0, MessageNameLimit - 3));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return name.size() <= MessageNameLimit ? shown : shown + "...";
}

// A server's reply or a system's text for a message: control characters
// show as "?", and at most 200 characters are kept ("..." marking the cut).
inline std::string CutServerText(std::string_view text)
{
    constexpr std::size_t limit = 200;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    std::string shown(text.size() <= limit ? text : text.substr(0, limit - 3));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text.size() <= limit ? shown : shown + "...";
}

// A path for a message: each of its names (between "/" or "\") cut.
inline std::string CutPathNames(std::string_view path)
{
    std::string shown;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of("/\\", start);
        shown += CutName(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return shown;
        shown += path[end];
        start = end + 1;
    }
}
