#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "copyjob/CopyPlan.h"
#include "copyjob/GameIdentity.h"
#include "copyjob/GameTree.h"
#include "copyjob/TransferRate.h"

// What an upload is checked for before anything is sent: the limits of the
// Xbox's own disk, the entries of a local game that the copy will not send,
// the space the Xbox side has free, and the games that are on the Xbox
// already under another folder name. Nothing is left out on the strength of
// it, and nothing renamed unless the user takes the fitted names offered;
// the user is asked once.

// The Xbox disk's limits.
inline constexpr std::size_t XboxNameLimit = 42;            // characters of a name
inline constexpr std::size_t XboxPathLimit = 250;           // characters of a path
inline constexpr std::size_t XboxFolderEntryLimit = 4096;   // entries of one folder
inline constexpr uint64_t XboxFileSizeLimit = 4294967295u;  // bytes of one file

enum class PreflightKind {
    LongName,       // a name of more than 42 characters
    NameCharacters, // a name holding characters the disk cannot store
    LongPath,       // a path of more than 250 characters on the Xbox
    CrowdedFolder,  // a folder of more than 4096 entries
    LargeFile,      // a file of more than 4,294,967,295 bytes
    NoSpace,        // the job is larger than the space free on the Xbox
    NotSent,        // an entry of a local game that is not sent (GameTree::LeftOut)
    AlreadyAs,      // the game (title ID, disc and version) is on the Xbox under another folder name (Other)
    FittedName,     // the game's folder name does not fit; Other is the name it may arrive as
};

struct PreflightFinding {
    PreflightKind Kind;
    std::string Game;   // the game's name ("" for the job's space)
    std::string Path;   // below the game ("" for the game's own folder and the space)
    uint64_t Figure = 0; // the length, count or bytes found
    std::string Text;   // one line, as shown to the user
    std::string Other;  // AlreadyAs: the folder on the Xbox; FittedName: the fitted name
};

// Whether the Xbox's disk can store the name's characters: printable ASCII
// but for " * + , / : ; < = > ? \ |.
bool XboxCanStoreName(const std::string& name);
bool XboxCanStoreCharacter(char c);

// A game's findings: its folder name (the destination's last part), every
// entry of its tree, and one finding for each entry left out of it; paths are
// measured as the Xbox names them (the game's destination folder, "/", the
// path below it).
std::vector<PreflightFinding> CheckForXbox(const PlannedGame& game, const GameTree& tree);
// The job's bytes against the Xbox side's free bytes; nothing when the
// free figure is not known. The text words the bytes in units.
std::optional<PreflightFinding> CheckSpace(uint64_t jobBytes, std::optional<uint64_t> freeBytes,
                                           const ByteUnits& units = {});

// Whether name may name a game's folder on the Xbox: one safe entry name
// of at most 42 characters that the disk can store.
bool FitsXboxName(const std::string& name);

// A game on the Xbox and who it is.
struct XboxGameIdentity {
    std::string Name;  // its folder in the games folder
    GameIdentity Identity;
};

// "Harbor (MS-004, disc 1)": the title (or fallback when it has none), the
// title ID and the disc.
std::string IdentityText(const XbeIdentity& xbe, const std::string& fallback);

// The folder on the Xbox that holds the same game as identity (title ID,
// disc number and version; a title ID of 0 names no game) under a name other
// than the game's destination name (the same name is the question of a game
// already there, compared as the Xbox's disk does, in any case).
std::optional<PreflightFinding> CheckAlreadyThere(const PlannedGame& game, const GameIdentity& identity,
                                                  const std::vector<XboxGameIdentity>& xboxGames);

// The name the game's folder may take on the Xbox when its own (the
// destination's last part) does not fit: FittedXboxName of its title, else
// of its own name; "" when its own fits or neither gives a name that fits.
std::string FittedGameName(const PlannedGame& game, const GameIdentity& identity);
// The finding that offers fitted for the game.
PreflightFinding FittedNameFinding(const PlannedGame& game, const std::string& fitted);
// The game planned to arrive as name, in the same folder of the Xbox.
PlannedGame ArrivingAs(const PlannedGame& game, const std::string& name);

// The one question: what was found (at most listLimit lines, then "and N
// more"), then whether to copy anyway (and, when a FittedName finding is
// among them, whether with the fitted names).
std::string PreflightQuestion(const std::vector<PreflightFinding>& findings, std::size_t listLimit = 20);
