#pragma once

#include <string>

// Whether a file name matches a find pattern: "*" any run of characters,
// "?" any one character, everything else itself (case matters). As in the
// Windows convention the patterns come from, "*.*" matches every name, and
// a pattern ending in ".*" also matches the name without that part ("a.*"
// matches "a").
bool MatchFindPattern(const std::string& pattern, const std::string& name);
