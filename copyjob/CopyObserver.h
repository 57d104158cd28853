#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "copyjob/CopyPlan.h"
#include "copyjob/CopyReport.h"
#include "copyjob/Preflight.h"

#include <vector>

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
// Before JobStarted, an upload's check may ask PreflightFound (once); before
// a game's files, GameExists (once per game already at the destination).
// When the link drops, Reconnecting tells each wait before the job tries
// again; the game then goes on where it stopped.
// A job whose Connect fails calls JobFinished only (report.Connected false);
// so does one cancelled after PreflightFound (report.Cancelled).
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
        // Bytes that went over the link in this job: never goes back (the
        // figures above count what the destination holds, and start again
        // with a file sent anew).
        uint64_t MovedBytes = 0;
    };

    // A wait before the job tries the link again.
    struct ReconnectWait {
        std::string Game;
        std::size_t Attempt = 0;   // 1 for the first
        std::size_t Attempts = 0;  // of this many
        std::chrono::milliseconds Wait{0};
        std::string Reason;        // what broke (the library's text)
    };

    enum class ExistingGameAnswer {
        Skip,         // the game is left as it is at the destination: nothing is sent or changed there
        CopyMissing,  // what is missing or differs in size is sent; whole files are not sent again
        Replace,      // every file is sent again over what is there (folders there are used)
    };
    // An answer, and whether it holds for every later game of the job that
    // is at its destination already (those are not asked about).
    struct ExistingGameReply {
        ExistingGameReply(ExistingGameAnswer answer = ExistingGameAnswer::Skip, bool forRest = false)
            : Answer(answer), ForRest(forRest)
        {
        }
        ExistingGameAnswer Answer;
        bool ForRest;
    };
    enum class PreflightAnswer {
        Cancel,
        CopyAnyway,  // everything as it is named
        CopyFitted,  // as CopyAnyway, but a game offered a fitted name (PreflightKind::FittedName) arrives under it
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
        bool SizeMismatch = false; // an upload that arrived whole, but not of its listed size (its source changed)
        std::string Reason;        // why it failed (the library's or the system's text)
    };

    virtual ~CopyObserver() = default;

    // What the check before an upload found (question: PreflightQuestion's
    // text). Default: Cancel, so nothing questionable is sent unasked.
    virtual PreflightAnswer PreflightFound(const std::vector<PreflightFinding>& /*findings*/,
                                           const std::string& /*question*/)
    {
        return PreflightAnswer::Cancel;
    }
    // The game's folder is at the destination already (question:
    // ExistingGameQuestion's text); laterGames: games after this one in the
    // job, which an answer for the rest would cover. Each game is asked
    // about afresh unless an earlier answer was for the rest. Default: Skip.
    virtual ExistingGameReply GameExists(const PlannedGame& /*game*/, const std::string& /*question*/,
                                         std::size_t /*laterGames*/)
    {
        return ExistingGameAnswer::Skip;
    }
    virtual void Reconnecting(const ReconnectWait& /*wait*/) {}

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

// "Harbor is already on the Xbox. Copy only what is missing or differs in
// size?" ("... on this PC ..." for a download); the name is the one the game
// arrives as.
std::string ExistingGameQuestion(const PlannedGame& game);
// "The link to the Xbox dropped (<reason>); trying again in 4 s (attempt 2 of 3)"
std::string ReconnectText(const CopyObserver::ReconnectWait& wait);
