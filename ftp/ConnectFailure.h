#pragma once

#include <string>

class InternetException;

// What the user reads when connecting to the Xbox failed: what happened, at
// which address, and the setting to check in Options -> Setup, followed by
// the library's own text. address is the Xbox IP as set ("host" or
// "host:port"), user the login name. A failure of another kind keeps the
// library's text alone.
std::string ConnectFailureMessage(const InternetException& error, const std::string& address, const std::string& user);
