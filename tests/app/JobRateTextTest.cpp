// The window's job text from a job's byte events, on a clock of the test's
// own: what it says while bytes come, during a note and a stall, and at the
// job's end.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/JobRateText.h"
#include "app/WindowUnits.h"
#include "copyjob/JobSummary.h"
#include "copyjob/Preflight.h"

namespace {

using namespace std::chrono_literals;
using Clock = JobRateText::Clock;

const Clock::time_point T0 = Clock::time_point{} + 1h;

// The window's meg (app/WindowUnits.h).
constexpr uint64_t Meg = 1'024'000;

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
        {Step::Start, 0ms, 100 * Meg},
        {Step::Ask, 500ms, 0, ""},                                      // listing, no bytes yet
        {Step::Moved, 1000ms, 0},                                       // a file's data start
        {Step::Ask, 1000ms, 0, ""},
        {Step::Moved, 2000ms, 20 * Meg},
        {Step::Ask, 2000ms, 0, "20%, 20.0 megs of 100.0 megs, 10.0 megs/s, 8 s left"},  // 20 megs in 2 s
        {Step::Moved, 4000ms, 40 * Meg},
        {Step::Ask, 4000ms, 0, "40%, 40.0 megs of 100.0 megs, 10.0 megs/s, 6 s left"},
        {Step::Note, 0ms, 0, "Reconnecting in 4 s..."},
        {Step::Ask, 4500ms, 0, "Reconnecting in 4 s..."},
        {Step::Moved, 5000ms, 40 * Meg},                              // the data start again
        {Step::Ask, 5000ms, 0, "40%, 40.0 megs of 100.0 megs, 8.0 megs/s, 8 s left"},  // 40 megs over the last 5 s
        {Step::Ask, 7000ms, 0, "40%, 40.0 megs of 100.0 megs, 4.0 megs/s, 15 s left"},  // a stall: 20 megs over the last 5 s
        {Step::Ask, 10000ms, 0, "40%, 40.0 megs of 100.0 megs, 0 bytes/s"},  // nothing over the last 5 s
        {Step::Moved, 11000ms, 100 * Meg},
        {Step::Ask, 11000ms, 0, "100%, 100.0 megs of 100.0 megs, 12.0 megs/s, 0 s left"},  // 60 megs over the last 5 s
        {Step::Stop, 11000ms},
        {Step::Ask, 20000ms, 0, "100%, 100.0 megs of 100.0 megs, 12.0 megs/s, 0 s left"},  // the list refresh: the rate stands
        {Step::EndQuiet, 0ms},
        {Step::Ask, 21000ms, 0, "Copied 2 games, 100.0 megs in 11 s (9.1 megs/s)"},
        {Step::Moved, 22000ms, 200 * Meg},                            // nothing after the end
        {Step::Ask, 22000ms, 0, "Copied 2 games, 100.0 megs in 11 s (9.1 megs/s)"},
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
            text.Ended(ReportOfGames(2, 100 * Meg, 11s), true);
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
        {0, 3'481'600'000, "0%, 0 bytes of 3.4 gigs"},
        {1'462'272'000, 3'481'600'000, "42%, 1.4 gigs of 3.4 gigs"},
        {3'481'599'999, 3'481'600'000, "99%, 3.4 gigs of 3.4 gigs"},  // not 100 before the end
        {3'481'600'000, 3'481'600'000, "100%, 3.4 gigs of 3.4 gigs"},
        {5 * Meg, 4 * Meg, "100%, 5.0 megs of 4.0 megs"},            // more than planned: no more than 100
        {0, 0, "0 bytes of 0 bytes"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(JobProgressText(row.done, row.total), row.text) << row.done << " of " << row.total;
}

// Every figure of the window in one unit: a gig of 1,024,000,000 bytes, a
// meg of 1,024,000; each unit from 1.0 of it on (after rounding), never "1000.0".
TEST(JobRateText, FiguresAreInTheWindowsGigsAndMegs)
{
    const std::pair<uint64_t, const char*> counts[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1'023'948, "1023948 bytes"},
        {1'023'949, "1.0 megs"},
        {1'024'000, "1.0 megs"},
        {1'000'000'000, "976.6 megs"},              // a decimal GB is less than a gig
        {1'023'948'799, "999.9 megs"},
        {1'023'948'800, "1.0 gigs"},
        {1'024'000'000, "1.0 gigs"},
        {4'500'000'000, "4.4 gigs"},                // as its entry reads, "[4.4 gigs]"
        {10'240'000'000, "10.0 gigs"},
    };
    for (const auto& [bytes, text] : counts)
        EXPECT_EQ(GigsText(bytes), text) << bytes;
    const std::pair<double, const char*> rates[] = {
        {0.0, "0 bytes/s"},
        {-5.0, "0 bytes/s"},
        {102'348.0, "102348 bytes/s"},
        {102'400.0, "0.1 megs/s"},
        {11'468'800.0, "11.2 megs/s"},
        {1'024'000'000.0, "1.0 gigs/s"},
    };
    for (const auto& [bytesPerSecond, text] : rates)
        EXPECT_EQ(GigsRateText(bytesPerSecond), text) << bytesPerSecond;

    // The texts the copy engine words, in them: the summary and the check of the space.
    CopyReport report = ReportOfGames(3, 4'300'800'000, 372s);
    EXPECT_EQ(SummaryLine(report, WindowUnits()), "Copied 3 games, 4.2 gigs in 6 min 12 s (11.3 megs/s)");
    const std::optional<PreflightFinding> space = CheckSpace(5'120'000'000, 4'300'800'000, WindowUnits());
    ASSERT_TRUE(space);
    EXPECT_EQ(space->Text, "The copy needs 5.0 gigs; the Xbox has 4.2 gigs free");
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
    EXPECT_EQ(text.Text(Clock::now()).rfind("Copied 1 game, 97.7 megs in ", 0), 0u) << text.Text(Clock::now());
}

} // namespace
