/*
 * Runs a small state machine behind one mutex. Started opens a job from whatever phase came
 * before, Moved and Note count only while it runs, Stopped closes the rate, and Ended replaces it
 * with a summary or with nothing. Text chooses what to show from the phase, so a late event of a
 * finished job cannot bring its rate back.
 */
#include "app/JobRateText.h"

#include "copyjob/JobSummary.h"

std::string JobSummaryText(const CopyReport& report, const TransferRate&)
{
    return SummaryLine(report);
}

JobRateText::JobRateText(std::chrono::milliseconds window) : Rate(window) {}

void JobRateText::Started(uint64_t totalBytes, Clock::time_point at)
{
    std::lock_guard<std::mutex> hold(Lock);
    Rate.Start(totalBytes, at);
    State = Phase::Running;
    BytesSeen = false;
    NoteText.clear();
    EndText.clear();
}

void JobRateText::Moved(uint64_t jobBytes, Clock::time_point at)
{
    std::lock_guard<std::mutex> hold(Lock);
    if (State != Phase::Running)
        return;
    Rate.Update(jobBytes, at);
    // Stays true for the rest of the job, so Text shows no rate before the first byte.
    BytesSeen = BytesSeen || jobBytes > 0;
    NoteText.clear();
}

void JobRateText::Note(std::string text)
{
    std::lock_guard<std::mutex> hold(Lock);
    if (State == Phase::Running)
        NoteText = std::move(text);
}

void JobRateText::Stopped(Clock::time_point at)
{
    std::lock_guard<std::mutex> hold(Lock);
    if (State != Phase::Running)
        return;
    Rate.Finish(at);
    State = Phase::Stopped;
    NoteText.clear();
}

void JobRateText::Ended(const CopyReport& report, bool quiet)
{
    std::lock_guard<std::mutex> hold(Lock);
    if (State == Phase::Idle || State == Phase::Ended)
        return;
    // A job that ended without Stopped still has its rate open; after Stopped the earlier finish
    // time stands.
    if (State == Phase::Running)
        Rate.Finish(Clock::now());
    State = Phase::Ended;
    NoteText.clear();
    EndText = quiet ? JobSummaryText(report, Rate) : std::string();
}

std::string JobRateText::Text(Clock::time_point now)
{
    std::lock_guard<std::mutex> hold(Lock);
    switch (State) {
    case Phase::Idle:
        return std::string();
    case Phase::Running:
        if (!NoteText.empty())
            return NoteText;
        if (!BytesSeen)
            return std::string();
        Rate.Tick(now);
        return Rate.Text();
    case Phase::Stopped:
        return BytesSeen ? Rate.Text() : std::string();
    case Phase::Ended:
        break;
    }
    return EndText;
}
