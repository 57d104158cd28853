#pragma once

#include <memory>
#include <string>

#include "ftp/XboxFtp.h"

// The window's access to the process-wide FTP client. Setup replaces it; a
// copy job holds its own reference, so a replaced client lives on until the
// job that uses it ends.
std::shared_ptr<XboxFtp> CurrentXboxClient();
void ReplaceXboxClient(std::shared_ptr<XboxFtp> client);
// A new client on theConfig and theLocalDisk.
std::shared_ptr<XboxFtp> MakeXboxClient();

// On a connected client: makes folder the remote current folder and sends
// "execute default.xbe" there, which makes the console start the game. False
// when the folder cannot be entered (nothing is sent then); failure receives
// the library's text when sending the command failed.
bool LaunchInFolder(XboxFtp& ftp, const std::string& folder, std::string& failure);
