/*
 * Builds a copy job's status text from the events its worker reports and the time the window
 * passes in. Started resets the state for a job; Moved, Note and Stopped act only while it runs,
 * and Ended closes it with or without Stopped before it. Text picks what to show by phase, under
 * the same lock as the events.
 */
#include "app/JobRateText.h"

#include "app/WindowUnits.h"
#include "copyjob/JobSummary.h"

std::string JobSummaryText(const CopyReport& report, const TransferRate&)
{
    return SummaryLine(report, WindowUnits());
}

namespace {

// ", 11.2 megs/s, 6 min 40 s left"; the rate alone when no time left can be
// told; "" before a rate is known.
std::string RateAndTimeLeft(const TransferRate& rate)
{
    const std::optional<double> bytesPerSecond = rate.BytesPerSecond();
    if (!bytesPerSecond)
        return std::string();
    std::string text = ", " + GigsRateText(*bytesPerSecond);
    if (const std::optional<std::chrono::seconds> left = rate.TimeLeft())
        text += ", " + DurationText(*left) + " left";
    return text;
}

} // namespace

JobRateText::JobRateText(std::chrono::milliseconds window) : Rate(window) {}

std::string JobProgressText(uint64_t doneBytes, uint64_t totalBytes)
{
    const std::string done = GigsText(doneBytes) + " of " + GigsText(totalBytes);
    if (totalBytes == 0)
        return done;
    // Bytes past the total are held at 100. The product is taken in double because doneBytes * 100
    // could overflow 64 bits, and the cast rounds down: 2 of 3 bytes give 66.
    const uint64_t percent = doneBytes >= totalBytes ? 100 : static_cast<uint64_t>(double(doneBytes) * 100 / double(totalBytes));
    return std::to_string(percent) + "%, " + done;
}

void JobRateText::Started(uint64_t totalBytes, Clock::time_point at)
{
    std::lock_guard<std::mutex> hold(Lock);
    Rate.Start(totalBytes, at);
    TotalBytes = totalBytes;
    DoneBytes = 0;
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
    DoneBytes = jobBytes;
    // Stays set once bytes have moved; until then Text shows a note or nothing, not 0%.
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
    // After Stopped the rate keeps the earlier end time, so the job's last work does not count.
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
        // The tick lets the rate fall in a stall, when no Moved call comes; the Stopped phase has
        // none, so its text stands still.
        Rate.Tick(now);
        return JobProgressText(DoneBytes, TotalBytes) + RateAndTimeLeft(Rate);
    case Phase::Stopped:
        return BytesSeen ? JobProgressText(DoneBytes, TotalBytes) + RateAndTimeLeft(Rate) : std::string();
    case Phase::Ended:
        break;
    }
    return EndText;
}
