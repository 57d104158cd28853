#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one line of config.txt, apart from any file: how the settings become
// text and how text becomes settings again.
//
// Written:  "%s, %s, %s, %s, %s, %f" -- the five texts unchanged (nothing is
//           quoted, so a comma in a text cannot be represented; an empty
//           first text is one NUL byte), then the gigs widened to double with
//           six decimals and "." as the decimal point, whatever the process's
//           locale. No line end.
// Read:     the C library's scanf with
//           "%511[^,] %7[,] %511[^,] %7[,] ... %7[,] %f" applied to the start of
//           the text, in the "C" locale:
//           - a text value is a run of 1 to 511 bytes that are not ",";
//             line ends, blanks and backslashes belong to it;
//           - between values: any white space, 1 to 7 commas, any white space;
//             so the first value keeps its leading white space, the others
//             lose it, and trailing white space before a comma is kept;
//           - after the fifth separator a floating-point number as scanf's %f
//             reads it (sign, digits, ".", exponent; also hex, inf and nan);
//             whatever follows is ignored.
//           The scan stops at the first thing that does not fit. In
//           particular a text of more than 511 bytes is cut there: the first
//           511 bytes are the value and the scan goes on at the 512th, which
//           (unless it and all up to the next comma are white space) is not a
//           separator, so the scan stops with that cut value as the last one
//           read. Eight or more commas in a row stop the scan before the value
//           after them, as does an empty value (", ,").
//           A NUL byte is an ordinary non-comma byte to the scan; the value that
//           holds it ends at it (the text before the NUL is what is kept).
// After the line: settings added later, one a line as "key=value" after the
//           number, written only when they differ from their defaults (so a
//           file without them is the one line it always was) and read only
//           after a whole first line; unknown lines are ignored:
//             send=image      images are sent as images by default (else: folder)
//             launcher=PATH   the user's launcher, up to the line's end

inline constexpr std::size_t ConfigTextLimit = 511;       // bytes of one text value
inline constexpr std::size_t ConfigSeparatorLimit = 7;    // commas of one separator
// Only this much of config.txt is scanned. The longest line the writer can
// produce that reads back whole is 5 x 511 text bytes, 5 separators and a
// number of at most 47 characters; the rest of the budget is for white space.
inline constexpr std::size_t ConfigReadLimit = 64 * 1024;

// The six values of the line, in file order.
struct ConfigValues {
    std::string LocalDirectory{};
    std::string XboxDirectory{};
    std::string XboxLoginName{};
    std::string XboxPassword{};
    std::string XboxIP{};
    float GigsAvailable = 0.0f;
    // The settings after the line.
    bool SendAsImage = false;   // send=image
    std::string LauncherPath{}; // launcher=

    bool operator==(const ConfigValues&) const = default;
};

// The line config.txt holds for these values. A text is written up to its
// first NUL, if it holds one (as "%s" would). An empty first text is written
// as one NUL byte, so that the line still reads back. The launcher's path is
// written up to its first line end or NUL.
std::string FormatConfigLine(const ConfigValues& values);

// Scans text (at most ConfigReadLimit bytes of it are looked at) and returns
// how many of the six values were read, in file order: 0 when the first text
// value could not be read (empty text, or a first byte that is a comma), 5
// when the texts were read but no number followed, 6 for a whole line. The
// values that were not reached are empty, and the gigs 0. The settings after
// the line are read when all six were.
int ScanConfigText(std::string_view text, ConfigValues& values);
