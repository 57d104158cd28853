#pragma once

#include <string_view>

// The order in which a person expects names: letters without regard to case
// (ASCII), and every run of digits as the number it spells, so "Game 2"
// comes before "Game 10" and "halo" beside "Halo". Negative when a comes
// first, positive when b does, 0 when the two read the same (they may still
// differ in case or in leading zeros).
int CompareNatural(std::string_view a, std::string_view b);

// Whether text holds part, or starts with it, without regard to case (ASCII).
bool ContainsFolded(std::string_view text, std::string_view part);
bool StartsWithFolded(std::string_view text, std::string_view prefix);
