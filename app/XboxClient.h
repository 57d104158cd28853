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
