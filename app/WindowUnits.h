#pragma once

#include <cstdint>
#include <string>

#include "copyjob/TransferRate.h"

// The window's one unit of size: a gig is 1,024,000,000 bytes, a thousand
// units of 1,024,000 bytes as the entries count them (EntryGigs), and a meg
// is a thousandth of a gig. Every figure of the window is in it: the
// entries, the free texts, the selection, the job's progress, rate and
// summary, and the check of the space before an upload.
inline constexpr uint64_t BytesPerGig = 1024000000;
inline constexpr uint64_t BytesPerMeg = 1024000;

// "4.2 gigs", "1.5 megs", "800 bytes": gigs from one gig on, megs from one
// meg on, else bytes.
std::string GigsText(uint64_t bytes);
// "11.2 megs/s", "1.1 gigs/s", "0.5 megs/s", "800 bytes/s": megs from a
// tenth of a meg a second on.
std::string GigsRateText(double bytesPerSecond);
// The window's units for the texts the copy engine words.
ByteUnits WindowUnits();
