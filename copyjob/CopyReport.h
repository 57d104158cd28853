#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ftp/ConnectFailure.h"
#include "ftp/EntryName.h"

// What a copy job did, built by the engine as the job runs and handed to the
// observer (JobFinished) and to RunCopyJob's caller.

// How one file of a game ended.
enum class FileOutcome {
    Arrived,   // copied to the end of its source (a download at its listed size; an upload possibly not, see SizeMismatch)
    Failed,    // refused or cut short; a partial file was removed
    Stopped,   // the stop request came during its transfer; the partial file was removed
};

// Something of a job that went wrong and that the user is told about: a file
// that did not arrive (or arrived with an unexpected size), a folder that
// could not be created or listed, a name that was skipped.
struct CopyProblem {
    std::string Game;   // the game's name in its list
    std::string Path;   // the file or folder concerned, below the game ("media/intro.wmv"); may be empty
    std::string Text;   // one line, as shown to the user
};

// The control connection broke during the job: the job stopped there.
struct ConnectionLoss {
    std::string Game;        // the game being copied then
    std::string Reason;      // the library's text
    std::size_t FilesArrived = 0;  // files of that game that arrived
    std::size_t FilesKnown = 0;    // files of that game found so far
};

// The file whose transfer a stop request cut short, and what became of
// what had arrived of it.
struct StoppedTransfer {
    std::string Game;            // the game's name in its list
    std::string Path;            // below the game's folder ("media/intro.wmv")
    bool ToXbox = false;         // an upload (its partial file is on the Xbox)
    bool PartialRemoved = true;  // the partial file was removed (or none was made)
    // Where the partial file stays when it was not removed: its path on the
    // Xbox ("/E/Games/Harbor/media/intro.wmv").
    std::string PartialAt;
};

struct GameReport {
    std::string Name;
    std::size_t FilesTried = 0;     // transfers started
    std::size_t FilesArrived = 0;
    std::size_t FilesKnown = 0;     // files found in the source's listings
    uint64_t BytesMoved = 0;
    bool Complete = false;          // every file found arrived and nothing failed
    bool Skipped = false;           // already at the destination, and the answer was to skip it
    bool Completed = false;         // already at the destination, and only what was missing was sent
    bool Replaced = false;          // already at the destination, and every file was sent again
    bool Verified = false;          // the destination was listed afterwards and matched the source
    std::size_t Reconnects = 0;     // times the link was made again during this game
};

struct CopyReport {
    bool Connected = false;   // false: connecting failed (or the client was busy); nothing was tried
    bool Stopped = false;     // the stop request ended the job before its end
    bool Cancelled = false;   // the answer to what the check before the upload found was to cancel; nothing was tried
    std::size_t Planned = 0;  // games in the plan
    uint64_t BytesMoved = 0;  // bytes that went over the link
    std::chrono::nanoseconds Elapsed{0};  // from the start of the job to its end
    std::vector<GameReport> Games;           // the games tried, in order
    std::vector<CopyProblem> Problems;       // in the order they were met
    std::optional<ConnectionLoss> Lost;
    // The Xbox's disk took no more: the server's reply. The job stopped
    // there (the partial file was removed where the connection allowed it).
    std::optional<std::string> DiskFull;
    // With Stopped: the file in transfer when the stop came, if one was.
    std::optional<StoppedTransfer> StoppedFile;
    // Why connecting failed (nothing when the client was busy or had no settings).
    std::optional<ConnectFailure> ConnectFailed;

    // True when the job connected, every game was complete and nothing failed
    // (a skipped game is not complete).
    bool AllArrived() const;
};

// Names in messages are cut to MessageNameLimit (120) characters: CutName
// and CutPathNames of ftp/EntryName.h.

// The one message a front end shows at the end of a job, or "" when there is
// nothing to tell: the connection loss first, then the problems, at most
// listLimit of them and "and N more". A job with a single problem shows just
// its line.
std::string ReportMessage(const CopyReport& report, std::size_t listLimit = 20);

// "The Xbox's disk is full (<the server's reply>)".
std::string DiskFullText(const std::string& reply);

// "the connection to the Xbox was lost: <reason>" with the game and its count.
std::string ConnectionLossText(const ConnectionLoss& loss);
