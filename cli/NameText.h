#pragma once

#include <string>
#include <string_view>

// Names from a console or an image are 8-bit text of any bytes. These turn
// them into what an output can carry without losing a byte.

// True when name is valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view name);

// For JSON: the name itself when it is valid UTF-8; otherwise every byte that
// is not part of a valid sequence becomes the four characters "\xHH" and
// every backslash becomes "\\", so the bytes can be told back. escaped says
// which of the two happened.
std::string JsonName(std::string_view name, bool& escaped);

// For a terminal or a text stream: control characters (below 0x20, and DEL)
// shown as "\xHH", so a name cannot move the cursor or end a line.
std::string PrintableName(std::string_view name);
