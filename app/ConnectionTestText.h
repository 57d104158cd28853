#pragma once

#include <stop_token>
#include <string>

#include "config/ConnectionTest.h"

// Setup's "Test connection": logs in to the Xbox with the settings, lists
// its games folder, and says what it found (or why it could not) in one or
// two sentences.
std::string TestXboxConnection(const ConnectionSettings& settings, std::stop_token stop);
