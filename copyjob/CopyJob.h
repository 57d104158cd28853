#pragma once

#include <stop_token>

#include "copyjob/CopyObserver.h"
#include "copyjob/CopyPlan.h"
#include "copyjob/CopyReport.h"

class XboxFtp;

// Runs a copy job on the calling thread (a worker; never the window's):
// connects ftp, copies the plan's games in order (folders with the tree
// copies, images with the image upload), disconnects, and returns the report
// it has also handed to observer.JobFinished.
//
// - A game that fails does not stop the job; its problems are in the report.
// - When the control connection breaks, the job stops trying: no further
//   file or game is attempted, and report.Lost says where it was.
// - stop is checked between chunks of every transfer and between files and
//   games. Once it is requested, the file in transfer is given up and its
//   partial copy removed, nothing more is started, the connection is closed
//   in an orderly way, and report.Stopped is true.
// - When ftp cannot be connected (another command holds it, no settings, or
//   the attempt fails with the client's own message) nothing is copied and
//   only JobFinished is called, with report.Connected false.
//
// The job itself shows no message: what the user sees of its progress and
// its report is the observer's matter. (The client's Connect and the image
// reader show their own failures through MessageBox, as everywhere else; a
// front end without a window replaces the message sink.)
// ftp must not be used by anyone else while the job runs.
CopyReport RunCopyJob(const CopyPlan& plan, XboxFtp& ftp, CopyObserver& observer, std::stop_token stop = {});
