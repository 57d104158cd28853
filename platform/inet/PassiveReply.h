#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The port of a passive-mode reply, or empty when the line holds none:
//   EPSV  "229 Entering Extended Passive Mode (|||6446|)"   (any delimiter)
//   PASV  "227 Entering Passive Mode (127,0,0,1,25,46)"     (parentheses optional)
// A PASV reply's address is not returned: the data connection goes to the
// control connection's peer, whatever address the server names.
std::optional<uint16_t> ExtendedPassivePort(std::string_view line);
std::optional<uint16_t> PassivePort(std::string_view line);
