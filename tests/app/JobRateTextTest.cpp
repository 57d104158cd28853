// The window's job text from a job's byte events, on a clock of the test's
// own: what it says while bytes come, during a note and a stall, and at the
// job's end.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/JobRateText.h"

namespace {

using namespace std::chrono_literals;
using Clock = JobRateText::Clock;

const Clock::time_point T0 = Clock::time_point{} + 1h;

CopyReport ReportOfGames(std::size_t games, uint64_t bytes = 0, std::chrono::nanoseconds elapsed = {})
{
    CopyReport report;
    report.Connected = true;
    report.BytesMoved = bytes;
    report.Elapsed = elapsed;
    for (std::size_t i = 0; i < games; ++i)
        report.Games.push_back(GameReport{"Game " + std::to_string(i), 1, 1, 1, 0, true});
    return report;
}

// One step of a job as the worker and the window's thread see it.
struct Step {
    enum Kind { Start, Moved, Note, Stop, EndQuiet, EndTold, Ask } What;
    std::chrono::milliseconds At{0};
    uint64_t Bytes = 0;          // Start: the job's size; Moved: the job's bytes so far
    std::string Text;            // Note: the note; Ask: what the text says then
};

TEST(JobRateText, SaysTheRateAndTimeLeftWhileBytesComeAndTheSummaryAtAQuietEnd)
{
    const std::vector<Step> steps = {
        {Step::Ask, 0ms, 0, ""},                                        // no job yet
        {Step::Start, 0ms, 100'000'000},
        {Step::Ask, 500ms, 0, ""},                                      // listing, no bytes yet
        {Step::Moved, 1000ms, 0},                                       // a file's data start
        {Step::Ask, 1000ms, 0, ""},
        {Step::Moved, 2000ms, 20'000'000},
        {Step::Ask, 2000ms, 0, "20%, 20.0 MB of 100.0 MB, 10.0 MB/s, 8 s left"},  // 20 MB in 2 s
        {Step::Moved, 4000ms, 40'000'000},
        {Step::Ask, 4000ms, 0, "40%, 40.0 MB of 100.0 MB, 10.0 MB/s, 6 s left"},
        {Step::Note, 0ms, 0, "Reconnecting in 4 s..."},
        {Step::Ask, 4500ms, 0, "Reconnecting in 4 s..."},
        {Step::Moved, 5000ms, 40'000'000},                              // the data start again
        {Step::Ask, 5000ms, 0, "40%, 40.0 MB of 100.0 MB, 8.0 MB/s, 8 s left"},  // 40 MB over the last 5 s
        {Step::Ask, 7000ms, 0, "40%, 40.0 MB of 100.0 MB, 4.0 MB/s, 15 s left"},  // a stall: 20 MB over the last 5 s
        {Step::Ask, 10000ms, 0, "40%, 40.0 MB of 100.0 MB, 0 B/s"},  // nothing over the last 5 s
        {Step::Moved, 11000ms, 100'000'000},
        {Step::Ask, 11000ms, 0, "100%, 100.0 MB of 100.0 MB, 12.0 MB/s, 0 s left"},  // 60 MB over the last 5 s
        {Step::Stop, 11000ms},
        {Step::Ask, 20000ms, 0, "100%, 100.0 MB of 100.0 MB, 12.0 MB/s, 0 s left"},  // the list refresh: the rate stands
        {Step::EndQuiet, 0ms},
        {Step::Ask, 21000ms, 0, "Copied 2 games, 100.0 MB in 11 s (9.1 MB/s)"},
        {Step::Moved, 22000ms, 200'000'000},                            // nothing after the end
        {Step::Ask, 22000ms, 0, "Copied 2 games, 100.0 MB in 11 s (9.1 MB/s)"},
        {Step::Start, 30000ms, 5'000},                                  // the next job clears it
        {Step::Ask, 30000ms, 0, ""},
        {Step::Moved, 30250ms, 1'000},
        {Step::Stop, 30500ms},
        {Step::EndTold, 0ms},                                           // its message tells
        {Step::Ask, 31000ms, 0, ""},
    };
    JobRateText text;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        switch (step.What) {
        case Step::Start:
            text.Started(step.Bytes, T0 + step.At);
            break;
        case Step::Moved:
            text.Moved(step.Bytes, T0 + step.At);
            break;
        case Step::Note:
            text.Note(step.Text);
            break;
        case Step::Stop:
            text.Stopped(T0 + step.At);
            break;
        case Step::EndQuiet:
            text.Ended(ReportOfGames(2, 100000000, 11s), true);
            break;
        case Step::EndTold:
            text.Ended(ReportOfGames(1), false);
            break;
        case Step::Ask:
            EXPECT_EQ(text.Text(T0 + step.At), step.Text) << "step " << i << " at " << step.At.count() << " ms";
            break;
        }
    }
}

TEST(JobRateText, ProgressSaysThePercentAndTheBytesDoneOfTheTotal)
{
    const struct {
        uint64_t done, total;
        const char* text;
    } rows[] = {
        {0, 3'400'000'000, "0%, 0 bytes of 3.4 GB"},
        {1'428'000'000, 3'400'000'000, "42%, 1.4 GB of 3.4 GB"},
        {3'399'999'999, 3'400'000'000, "99%, 3.4 GB of 3.4 GB"},   // not 100 before the end
        {3'400'000'000, 3'400'000'000, "100%, 3.4 GB of 3.4 GB"},
        {5'000, 4'000, "100%, 5.0 kB of 4.0 kB"},                   // more than planned: no more than 100
        {0, 0, "0 bytes of 0 bytes"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(JobProgressText(row.done, row.total), row.text) << row.done << " of " << row.total;
}

TEST(JobRateText, TheSummaryCountsOneGameAndAJobWithoutBytes)
{
    JobRateText text;
    text.Started(0, T0);
    text.Stopped(T0 + 250ms);
    text.Ended(ReportOfGames(1), true);
    EXPECT_EQ(text.Text(T0 + 1s), "Copied 1 game, 0 bytes in 0.00 s");
}

// The worker feeds bytes while the window's thread reads the text: neither
// waits for the other beyond the lock (run under ThreadSanitizer too).
TEST(JobRateText, AWorkerFeedsWhileTheWindowReads)
{
    JobRateText text;
    const auto start = Clock::now();
    text.Started(1'000'000'000, start);
    std::atomic<bool> reading{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        while (!reading.load())
            std::this_thread::yield();
        for (uint64_t bytes = 8192; bytes <= 100'000'000; bytes += 8192)
            text.Moved(bytes, Clock::now());
        text.Stopped(Clock::now());
        text.Ended(ReportOfGames(1, 100000000, 1s), true);
        done = true;
    });
    do {
        const std::string shown = text.Text(Clock::now());
        EXPECT_TRUE(shown.empty() || shown.find("/s") != std::string::npos) << shown;
        reading = true;
    } while (!done.load());
    worker.join();
    EXPECT_EQ(text.Text(Clock::now()).rfind("Copied 1 game, 100.0 MB in ", 0), 0u) << text.Text(Clock::now());
}

} // namespace
