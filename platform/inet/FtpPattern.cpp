/*
 * Decides whether a name fits a find pattern. MatchFindPattern lets the two match-all patterns
 * through, then tries the pattern as written, and last without a closing ".*"; Glob does the
 * comparing, without recursion.
 */
#include "platform/inet/FtpPattern.h"

namespace {

bool Glob(const char* pattern, const char* patternEnd, const char* name, const char* nameEnd)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (name != nameEnd) {
        if (pattern != patternEnd && (*pattern == '?' || (*pattern != '*' && *pattern == *name))) {
            ++pattern;
            ++name;
        } else if (pattern != patternEnd && *pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (star != nullptr) {
            // On a mismatch the latest star swallows one more character and matching restarts
            // behind it: "*ab" on "aab" fails at the second "a", gives the first to the star, and
            // then fits.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which may match nothing, can remain.
    while (pattern != patternEnd && *pattern == '*')
        ++pattern;
    return pattern == patternEnd;
}

bool Glob(const std::string& pattern, const std::string& name)
{
    return Glob(pattern.data(), pattern.data() + pattern.size(), name.data(), name.data() + name.size());
}

} // namespace

bool MatchFindPattern(const std::string& pattern, const std::string& name)
{
    if (pattern == "*" || pattern == "*.*")
        return true;
    if (Glob(pattern, name))
        return true;
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
        return Glob(pattern.substr(0, pattern.size() - 2), name);
    return false;
}
