#pragma once

#include <string>

#include "ftp/ConnectFailure.h"

// What the command line says when connecting failed: what happened and
// where, once, and what to check among its own flags and settings.
std::string CliConnectFailureText(const ConnectFailure& failure);
