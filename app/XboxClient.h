#pragma once

#include <memory>
#include <string>

#include "ftp/XboxFtp.h"

// The endpoint theConfig holds now (not configured until config.txt was read).
XboxEndpoint ConfiguredEndpoint();
// A new client on that endpoint and theLocalDisk (CurrentXboxFtp and
// ReplaceXboxFtp of ftp/XboxFtp.h reach the process-wide one). Make one
// whenever the settings change.
std::shared_ptr<XboxFtp> MakeXboxClient();

// On a connected client: makes folder the remote current folder and sends
// "execute default.xbe" there, which makes the console start the game. False
// when the folder cannot be entered (nothing is sent then); failure receives
// the library's text when sending the command failed.
bool LaunchInFolder(XboxFtp& ftp, const std::string& folder, std::string& failure);
