#pragma once

#include "copyjob/GameIdentity.h"

#include <nlohmann/json.hpp>

#include <string>

// The command line's words for a game's identity: the lines of `info`, its
// JSON object, and the fields that list and du add to each game.

// Why the identity of game is not known, as a line to show ("No default.xbe
// in Harbor"); "" when it is known.
std::string UnknownIdentityText(const std::string& game, const GameIdentity& identity);

// The lines of `info` after "Name:", each ending in a newline: title, title
// ID, region, version, disc, allowed media and picture. Only for a known
// identity.
std::string IdentityLines(const GameIdentity& identity);

// `info --json`: name, title, title_id, title_id_number, region,
// region_flags, version, disc, allowed_media, allowed_media_flags and
// picture; every field but the name null when the identity is not known.
nlohmann::json IdentityJson(const std::string& name, const GameIdentity& identity);

// Adds title, title_id, region, version and disc to a game's object of list
// or du; null when the identity is not known.
void AddIdentityFields(nlohmann::json& game, const GameIdentity& identity);
