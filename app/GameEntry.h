#pragma once

#include <cstdint>
#include <string>

// A list entry's figures. Sizes are shown in "gigs" of two kinds: an entry
// counts whole units of 1,024,000 bytes, a thousand to the gig; the local
// selection counts 1,000,000,000 bytes to the gig. Both in single precision.
float EntryGigs(uint64_t bytes);
float SelectionGigs(uint64_t bytes);

// "[%.1f gigs] %s"
std::string FormatEntry(uint64_t bytes, const std::string& name);
// "[%.1f gigs, incomplete] %s": a size known to be short.
std::string FormatIncompleteEntry(uint64_t bytes, const std::string& name);

// True when the name's last four characters are ".iso" in any case (a name
// shorter than four characters is compared whole).
bool IsImageName(const std::string& name);
