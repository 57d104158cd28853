/*
 * Checks MatchFindPattern against a table of patterns and names, one expectation a row, so a
 * failing row is reported and the rest still run.
 */
#include "platform/inet/FtpPattern.h"

#include <gtest/gtest.h>

namespace {

struct PatternCase {
    const char* Pattern;
    const char* Name;
    bool Matches;
};

TEST(FindPattern, MatchesAsTheWindowsConventionDoes)
{
    // Matching minds case. A pattern's final ".*" also covers a name with no dot, so "a.*" takes
    // "a" but not "ab", and brackets stand for themselves.
    const PatternCase cases[] = {
        {"*", "default.xbe", true},     {"*", "README", true},          {"*", "", true},
        {"*.*", "README", true},        {"*.*", "a.b.c", true},         {"*.*", ".hidden", true},
        {"*.xbe", "default.xbe", true}, {"*.xbe", "default.XBE", false}, {"*.xbe", "xbe", false},
        {"a?c", "abc", true},           {"a?c", "ac", false},           {"a*c*", "abxcyz", true},
        {"a.*", "a", true},             {"a.*", "a.txt", true},         {"a.*", "ab", false},
        {"[1]*", "[1] x", true},        {"exact", "exact", true},       {"exact", "exactly", false},
    };
    for (const PatternCase& c : cases)
        EXPECT_EQ(MatchFindPattern(c.Pattern, c.Name), c.Matches) << c.Pattern << " / " << c.Name;
}

} // namespace
