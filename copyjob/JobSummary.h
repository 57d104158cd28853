#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "copyjob/CopyReport.h"
#include "copyjob/GameTree.h"
#include "copyjob/TransferRate.h"

// The texts of a job's end, and the check of what arrived.

// "Copied 3 games, 4.2 GB in 6 min 12 s, verified"; "Copied 2 of 3 games,
// 1.5 GB in 40 s; 1 skipped, 1 incomplete"; "Stopped: ..." after a stop;
// "Nothing was copied: ..." when the job was cancelled or could not connect.
// The bytes and the rate in units.
std::string SummaryLine(const CopyReport& report, const ByteUnits& units = {});


// Compares what a game's destination holds with its source: every source
// folder missing there and every file missing or of another size, as lines
// naming the game and the path; where is "on the Xbox" or "on this PC".
std::vector<std::string> CompareTrees(const std::string& game, const GameTree& source, const GameTree& destination,
                                      const std::string& where);
