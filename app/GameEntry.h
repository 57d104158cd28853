#pragma once

#include <cstdint>
#include <string>

#include "copyjob/CopyPlan.h"    // IsImageName
#include "copyjob/XboxGames.h"   // EntryGigs

// A list entry's figures. Sizes are shown in "gigs" of two kinds: an entry
// counts whole units of 1,024,000 bytes, a thousand to the gig (EntryGigs);
// the local selection counts 1,000,000,000 bytes to the gig. Both in single
// precision.
float SelectionGigs(uint64_t bytes);

// "[%.1f gigs] %s"
std::string FormatEntry(uint64_t bytes, const std::string& name);
// "[%.1f gigs, incomplete] %s": a size known to be short.
std::string FormatIncompleteEntry(uint64_t bytes, const std::string& name);
