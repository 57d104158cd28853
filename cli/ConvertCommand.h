#pragma once

#include <cstdint>
#include <ostream>
#include <stop_token>
#include <string>

class CliMessages;
class ProgressDisplay;

// iso convert IMAGE --to iso|cso|cci [--split]: writes the image in that
// form beside it, named after the image's game ("Game.cso", or "Game.1.cso",
// "Game.2.cso", ... when split), never over a file that is there. The paths
// written go to out, one a line; nothing is left of a conversion that
// failed or was stopped. partBytes, when not 0, is where parts are cut
// instead of the loaders' sizes.
int IsoConvert(const std::string& imagePath, const std::string& to, bool split, uint64_t partBytes,
               std::ostream& out, ProgressDisplay& progress, std::stop_token stop, CliMessages& messages);
