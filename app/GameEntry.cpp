/*
 * Turns byte counts into the text of list entries and tells image files from folders by the name's
 * ending.
 */
#include "app/GameEntry.h"

#include <strings.h>

#include "app/TextFormat.h"

float EntryGigs(uint64_t bytes)
{
    // The integer division drops a partial unit before scaling: 1,023,999 bytes give 0, and
    // 2,048,000 give 2 units, 0.002 gigs.
    return static_cast<float>(bytes / 1024000) * 0.001f;
}

float SelectionGigs(uint64_t bytes)
{
    return static_cast<float>(bytes) * 0.001f * 0.000001f;
}

std::string FormatEntry(uint64_t bytes, const std::string& name)
{
    return FormatText("[%.1f gigs] %s", static_cast<double>(EntryGigs(bytes)), name.c_str());
}

std::string FormatIncompleteEntry(uint64_t bytes, const std::string& name)
{
    return FormatText("[%.1f gigs, incomplete] %s", static_cast<double>(EntryGigs(bytes)), name.c_str());
}

bool IsImageName(const std::string& name)
{
    const std::string tail = name.size() < 4 ? name : name.substr(name.size() - 4);
    return strcasecmp(tail.c_str(), ".iso") == 0;
}
