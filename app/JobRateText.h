#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "copyjob/CopyReport.h"
#include "copyjob/TransferRate.h"

// What the job text says at the end of a job that had nothing else to tell:
// the job's summary line, "Copied 3 games, 4.2 gigs in 6 min 12 s (11.3 megs/s), verified"
// (app/WindowUnits.h: the window's gigs).
std::string JobSummaryText(const CopyReport& report, const TransferRate& rate);

// How far a job is: "42%, 1.4 gigs of 3.4 gigs" ("0 bytes of 0 bytes" without a size).
std::string JobProgressText(uint64_t doneBytes, uint64_t totalBytes);

// The window's text beside the bars for the copy job: while the job runs, how
// far it is, then its rate and time left over the last seconds
// ("42%, 1.4 gigs of 3.4 gigs, 11.2 megs/s, 6 min 40 s left"),
// or a note such as a wait to reconnect; at its end, its summary when the job
// had nothing else to tell (otherwise its message tells, and the text is
// empty); the summary stays until the next job starts.
//
// The job's worker feeds it byte events under a lock held for a few
// instructions: it never waits for the window. The window's thread asks what
// the text says now, on a timer of its own, so the text is redrawn at that
// timer's pace whatever the pace of the bytes, and a stall shows as a rate
// that falls.
class JobRateText {
public:
    using Clock = std::chrono::steady_clock;

    explicit JobRateText(std::chrono::milliseconds window = std::chrono::seconds(5));

    // The job's worker.
    void Started(uint64_t totalBytes, Clock::time_point at);
    // jobBytes: the job's bytes so far. Ends a note.
    void Moved(uint64_t jobBytes, Clock::time_point at);
    // Shown instead of the rate until bytes move again.
    void Note(std::string text);
    // The job's bytes are over at this time (its last work, such as the
    // list refresh, is not counted); the text keeps the last rate.
    void Stopped(Clock::time_point at);
    // The job is over: quiet when it had nothing else to tell.
    void Ended(const CopyReport& report, bool quiet);

    // The window's thread: what the text says at now.
    std::string Text(Clock::time_point now);

private:
    enum class Phase { Idle, Running, Stopped, Ended };

    std::mutex Lock;
    TransferRate Rate;
    Phase State = Phase::Idle;
    bool BytesSeen = false;
    uint64_t TotalBytes = 0, DoneBytes = 0;
    std::string NoteText;
    std::string EndText;
};
