#pragma once

#include "copyjob/GameIdentity.h"

#include <ostream>
#include <string>

class CliMessages;

// `info GAME|PATH`: who a game is, from its default.xbe, read where the game
// lives. Each returns its exit status (ExitStatus.h); the Xbox's side is
// XboxInfo (XboxCommands.h).

// Whether the argument of info means something on this computer: it holds
// a "/" or names an existing file or folder. Otherwise it is a game on the
// Xbox.
bool NamesLocalGame(const std::string& argument);

// The identity of the local folder game or .iso image at path.
int LocalInfo(const std::string& path, bool json, std::ostream& out, CliMessages& messages);

// Writes what info shows of the game called name: one fact a line, or one
// JSON object. An identity that is not known is its name and the reason
// (through messages), and exit status 1.
int ShowGameInfo(const std::string& name, const GameIdentity& identity, bool json, std::ostream& out,
                 CliMessages& messages);
