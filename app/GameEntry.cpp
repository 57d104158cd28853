#include "app/GameEntry.h"

#include "platform/ui/TextFormat.h"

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
