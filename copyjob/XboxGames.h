#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/inet/FtpListing.h"

class XboxFtp;

// The game operations on the Xbox that the window and the command line both
// run: list and measure the games, a game's size, delete, rename and launch.
// Each works in the client's games folder (its endpoint's XboxDirectory), on
// a client the caller has connected and holds; each returns facts for the
// front end to word. A name that cannot name one folder of the games folder
// ("", ".", "..", a separator in it) is never joined to a path: from a
// listing it is left out (and counted), from a caller it is refused.

// The games folder's listing.
struct XboxGameNames {
    bool Listed = false;         // false: the folder could not be listed (Failure says why)
    bool FolderMissing = false;  // the games folder is not on the Xbox (Listed is false then)
    std::string Failure;         // the client's text
    std::vector<std::string> Names;  // the games, in the server's order
    std::size_t Refused = 0;     // names left out: they cannot name a folder of it
    // Lines of the listing that could not be read: a game may be missing
    // from Names then.
    UnreadableLines Unreadable;
    // The bytes free on the Xbox as the listing's last reply said them
    // (some servers do); empty when it did not.
    std::optional<uint64_t> FreeBytes;
};
XboxGameNames ListXboxGameNames(XboxFtp& ftp);

// The bytes free in the games folder as the server tells them when asked
// (AVBL); empty when it does not.
std::optional<uint64_t> AskXboxFreeSpace(XboxFtp& ftp);

// Whether the games folder holds a folder called name (one that can be entered).
bool XboxGameIsThere(XboxFtp& ftp, const std::string& name);

// The bytes of every file of a game. Complete is false when a folder of it
// could not be listed: the figure is short then.
struct XboxGameSize {
    uint64_t Bytes = 0;
    bool Complete = true;
    // The files of the game's own folder as its listing gave them: what
    // reading its identity needs (ReadXboxGameIdentity).
    std::vector<FtpListEntry> Files;
};
XboxGameSize MeasureXboxGame(XboxFtp& ftp, const std::string& name);

struct XboxGame {
    std::string Name;
    XboxGameSize Size;
};
struct XboxGames {
    XboxGameNames Listing;
    std::vector<XboxGame> Games;  // every listed game, measured, in the listing's order
    bool Stopped = false;         // stop came before every game was measured (Games holds those measured)
};
// The listing, then each game measured in turn; measured(done, of) after
// each one. Nothing is measured when the listing failed.
XboxGames ListXboxGames(XboxFtp& ftp, const std::function<void(std::size_t done, std::size_t of)>& measured = {},
                        std::stop_token stop = {});

// The bytes free on the Xbox side as both front ends reckon them without a
// figure from the server: the gigs configured for games less the gigs of the
// games listed (each in entry gigs of 1,024,000 bytes a thousandth), in gigs
// of 1,024,000,000 bytes; never below 0. Empty without a gigs figure, or
// with one that is not a number from above 0 up to GigsAvailableLimit.
inline constexpr float GigsAvailableLimit = 1000000.0f;  // above any disk: a figure past it is not trusted
std::optional<uint64_t> ReckonXboxFreeBytes(std::optional<float> gigsAvailable, const std::vector<uint64_t>& gameBytes);
// What the lists show of a size: whole units of 1,024,000 bytes, a thousand
// to the gig, in single precision.
float EntryGigs(uint64_t bytes);

// How an operation on one game ended.
enum class XboxGameOutcome {
    Done,
    UnsafeName,     // a name that cannot name a folder of the games folder; nothing was sent
    NoSuchGame,     // no folder of that name in the games folder
    NameTaken,      // rename: an entry of the new name is there already; nothing was renamed
    NotListed,      // rename: the games folder could not be listed (whole) to look; nothing was renamed
    Refused,        // the server refused (rename, launch) or left part of the game (delete)
};
struct XboxGameResult {
    XboxGameOutcome Outcome = XboxGameOutcome::Done;
    std::string Detail;  // the client's text for NotListed and Refused, where it gave one
};

// Deletes the game's folder and all below it, files before their folders.
XboxGameResult DeleteXboxGame(XboxFtp& ftp, const std::string& name);
// Renames a game; never asks the server to replace an entry of the new name.
XboxGameResult RenameXboxGame(XboxFtp& ftp, const std::string& oldName, const std::string& newName);
// Enters the game's folder and sends "execute default.xbe", which makes the
// console start it.
XboxGameResult LaunchXboxGame(XboxFtp& ftp, const std::string& name);
