#pragma once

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
