#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "copyjob/CopyPlan.h"
#include "copyjob/GameTree.h"

// What an upload is checked for before anything is sent: the limits of the
// Xbox's own disk, the entries of a local game that the copy will not send,
// and the space the Xbox side has free. Nothing is renamed or left out on the
// strength of it; the user is asked once.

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
};

struct PreflightFinding {
    PreflightKind Kind;
    std::string Game;   // the game's name ("" for the job's space)
    std::string Path;   // below the game ("" for the game's own folder and the space)
    uint64_t Figure = 0; // the length, count or bytes found
    std::string Text;   // one line, as shown to the user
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
// free figure is not known.
std::optional<PreflightFinding> CheckSpace(uint64_t jobBytes, std::optional<uint64_t> freeBytes);

// The one question: what was found (at most listLimit lines, then "and N
// more"), then whether to copy anyway.
std::string PreflightQuestion(const std::vector<PreflightFinding>& findings, std::size_t listLimit = 20);
