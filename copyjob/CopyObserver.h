#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "copyjob/CopyPlan.h"
#include "copyjob/CopyReport.h"

// What a copy job tells its front end while it runs. All calls come from the
// job's own thread (the one that called RunCopyJob), one at a time, in the
// order the job does things:
//
//   JobStarted
//     GameStarted
//       FileStarted  BytesMoved (once with 0 when the data start, then after
//                    every chunk)  FileFinished
//       ... (every file of the game; Problem whenever something goes wrong)
//     GameFinished
//     ... (every game)
//   JobFinished (after the client has disconnected)
//
// A job whose Connect fails calls JobFinished only (report.Connected false).
// Figures are bytes; time stamps come from a monotonic clock. An observer
// must be quick (it runs between chunks) and must not call into the job's
// client. The default of every event is to do nothing.
class CopyObserver {
public:
    using Clock = std::chrono::steady_clock;

    // Bytes moved so far, after a chunk.
    struct Progress {
        uint64_t FileBytes = 0;   // of the file in transfer
        uint64_t GameBytes = 0;   // of the game, all its files so far
        uint64_t JobBytes = 0;    // of the job
        Clock::time_point When;
    };

    // One file's transfer.
    struct FileStart {
        std::string Name;   // the file's own name (as the window shows it)
        std::string Path;   // below the game's folder ("media/intro.wmv")
        uint64_t Size = 0;  // listed size
    };
    struct FileEnd {
        FileStart File;
        FileOutcome Outcome = FileOutcome::Arrived;
        uint64_t Bytes = 0;        // bytes that moved
        bool SizeMismatch = false; // arrived whole, but not of its listed size
        std::string Reason;        // why it failed (the library's or the system's text)
    };

    virtual ~CopyObserver() = default;

    virtual void JobStarted(const CopyPlan& /*plan*/, uint64_t /*totalBytes*/) {}
    virtual void GameStarted(std::size_t /*index*/, const PlannedGame& /*game*/) {}
    virtual void FileStarted(const FileStart& /*file*/) {}
    virtual void BytesMoved(const Progress& /*progress*/) {}
    virtual void FileFinished(const FileEnd& /*file*/) {}
    // A problem the report will list, as it happens (also those of files).
    virtual void Problem(const CopyProblem& /*problem*/) {}
    virtual void GameFinished(std::size_t /*index*/, const GameReport& /*game*/) {}
    virtual void JobFinished(const CopyReport& /*report*/) {}
};
