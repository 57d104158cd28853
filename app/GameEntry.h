#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "copyjob/CopyPlan.h"    // IsImageName
#include "copyjob/GameIdentity.h"
#include "platform/ui/ListIcon.h"
#include "copyjob/XboxGames.h"   // EntryGigs

// A list entry's figures, in the window's gigs (app/WindowUnits.h): whole
// units of 1,024,000 bytes, a thousand to the gig (EntryGigs), in single
// precision. The local selection's total is the sum of its entries' figures.
float SelectionGigs(uint64_t bytes);

// "[%.1f gigs] %s"
std::string FormatEntry(uint64_t bytes, const std::string& name);
// "[%.1f gigs, incomplete] %s": a size known to be short.
std::string FormatIncompleteEntry(uint64_t bytes, const std::string& name);

// "[not measured] %s": a game whose size an Update stopped before measuring.
std::string FormatUnmeasuredEntry(const std::string& name);
// A name (or a text of default.xbe) made fit for one line: control
// characters become blanks, blanks at the ends go.
std::string OneLineName(const std::string& text);

// What a list entry shows of its game's identity (copyjob/GameIdentity.h).
// "Title (MS-004)", "Title (MS-004, disc 2)" (a disc is named from the
// second on); "" when the identity is not known.
std::string IdentityDetail(const GameIdentity& identity);
// Why an entry's size is short of the game's.
enum class ShortSize {
    No,
    Unlisted,        // a folder of the game could not be listed: there is more
    CopyUnfinished,  // a copy left the game incomplete here
};
// The entry's tooltip: the game's full name and its size in bytes (and why
// it is short), then what default.xbe says (title, title ID with its hex,
// regions, version, disc, allowed media), or why it could not be read.
std::string IdentityTooltip(const std::string& name, uint64_t bytes, ShortSize shortSize, const GameIdentity& identity);
// The picture as a list icon; null without one.
std::shared_ptr<const ListIcon> IdentityIcon(const GamePicture& picture);
