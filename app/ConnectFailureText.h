#pragma once

#include <string>

#include "ftp/ConnectFailure.h"

// What the window says when connecting to the Xbox failed: what happened, at
// which address, and the setting to check in Options -> Setup, then the
// library's own text after an empty line. A failure of another kind keeps the
// library's text alone.
std::string ConnectFailureMessage(const ConnectFailure& failure);

// Shows the client's last connect failure in a message box, if it has one.
class XboxFtp;
void ShowConnectFailure(const XboxFtp& ftp);
