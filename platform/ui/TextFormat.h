#pragma once

#include <string>

// printf-style formatting that always uses "." as the decimal point, whatever
// locale the desktop set for the process.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
