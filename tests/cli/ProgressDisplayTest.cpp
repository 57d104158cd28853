// The progress line of put and get, driven by a clock of the test's own.

#include "cli/ProgressDisplay.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace std::chrono_literals;

namespace {

using TimePoint = ProgressDisplay::TimePoint;

// The lines as a terminal would show them at the end: "\r" starts a line
// over, "\x1b[K" clears what is left of it.
std::vector<std::string> Screen(const std::string& output)
{
    // Starting with one empty line keeps lines.back() valid from the first character on.
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output.compare(i, 3, "\x1b[K") == 0) {
            // Together with the loop's own ++i this skips all three characters of the sequence.
            // Nothing is erased, because the "\r" branch has already emptied the whole line.
            i += 2;
        } else if (output[i] == '\r') {
            lines.back().clear();
        } else if (output[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += output[i];
        }
    }
    // A final "\n" opens a line that nothing is written to. Dropping it lets two finished games
    // count as two lines, and empty output as none.
    if (lines.back().empty())
        lines.pop_back();
    return lines;
}

// Two games of 30 MB and 10 MB at 10 MB/s, an event every 1 ms.
std::string RunJob(ProgressDisplay::Mode mode, int columns, ProgressDisplay*& shown)
{
    // Stream and display are static so that the pointer handed out through shown still works after
    // the return. The next call destroys that display, so a caller must be done with the old
    // pointer by then.
    static std::ostringstream out;
    out.str("");
    static std::unique_ptr<ProgressDisplay> display;
    display = std::make_unique<ProgressDisplay>(out, mode, columns);
    shown = display.get();
    TimePoint now{std::chrono::hours(5)};
    display->JobStarted(2, 40'000'000, now);
    uint64_t done = 0;
    const std::pair<const char*, uint64_t> games[] = {{"Harbor Nights", 30'000'000}, {"Tidepool Tactics", 10'000'000}};
    for (const auto& [name, bytes] : games) {
        display->GameStarted(name, bytes, now);
        // 30,000,000 bytes in steps of 10,000 are 3,000 events of 1 ms, so the first game takes 3
        // s and the second 1 s.
        for (uint64_t moved = 0; moved < bytes; moved += 10'000) {
            done += 10'000;
            // done runs on across both games: BytesMoved takes the total of the job, not of the
            // current game.
            display->BytesMoved(done, now += 1ms);
        }
        display->GameFinished(true, now);
    }
    display->JobFinished(now);
    return out.str();
}

TEST(ProgressDisplay, TerminalLineIsRedrawnAtMostTenTimesASecond)
{
    ProgressDisplay* display = nullptr;
    const std::string output = RunJob(ProgressDisplay::Mode::Terminal, 100, display);
    // 4 s of job: 40 timed redraws at most, and one on each start and end.
    EXPECT_LE(display->Redraws(), 40 + 4);
    // The lower bound catches a display that hardly redraws at all, which the upper bound alone
    // would let pass.
    EXPECT_GE(display->Redraws(), 30);
    const std::vector<std::string> screen = Screen(output);
    ASSERT_EQ(screen.size(), 2u);
    // The time left is that of the job: 10 MB of the second game remain at 10 MB/s, hence 1 s
    // although this game is complete.
    EXPECT_EQ(screen[0], "[1/2] Harbor Nights [####################] 30.0 MB / 30.0 MB  10.0 MB/s, 1 s left");
    EXPECT_EQ(screen[1], "[2/2] Tidepool Tactics [####################] 10.0 MB / 10.0 MB  10.0 MB/s, 0 s left");
    EXPECT_NEAR(display->Rate().MeanBytesPerSecond(), 10e6, 1e3);
}

TEST(ProgressDisplay, MidwayLineShowsBarBytesRateAndTimeLeft)
{
    std::ostringstream out;
    ProgressDisplay display(out, ProgressDisplay::Mode::Terminal, 100);
    TimePoint now{std::chrono::hours(5)};
    display.JobStarted(1, 100'000'000, now);
    display.GameStarted("Harbor", 100'000'000, now);
    for (int i = 1; i <= 25; ++i)
        display.BytesMoved(i * 1'000'000ull, now += 200ms);  // 5 MB/s for 5 s
    // 25 of 100 MB fill 5 of the 20 cells, and the other 75 MB at 5 MB/s take 15 s.
    EXPECT_EQ(Screen(out.str()).back(), "[1/1] Harbor [#####---------------] 25.0 MB / 100.0 MB  5.0 MB/s, 15 s left");
}

TEST(ProgressDisplay, LongNamesGiveWaySoTheLineNeverWraps)
{
    for (int columns : {40, 60, 80}) {
        SCOPED_TRACE(columns);
        std::ostringstream out;
        ProgressDisplay display(out, ProgressDisplay::Mode::Terminal, columns);
        TimePoint now{};
        display.JobStarted(1, 1'000'000, now);
        // The name is longer than each width tried and ends in a clear-screen sequence. Screen()
        // removes only "\x1b[K", so that sequence would still be in the line for the search below
        // to find.
        display.GameStarted(std::string(100, 'N') + "\x1b[2J", 1'000'000, now);
        display.BytesMoved(500'000, now += 1s);
        for (const std::string& line : Screen(out.str())) {
            // Strictly less: the last column has to stay free as well.
            EXPECT_LT(static_cast<int>(line.size()), columns) << line;
            EXPECT_EQ(line.find('\x1b'), std::string::npos) << "a name must not reach the terminal as a command";
        }
    }
}

TEST(ProgressDisplay, PlainAndQuietForms)
{
    ProgressDisplay* display = nullptr;
    EXPECT_EQ(RunJob(ProgressDisplay::Mode::Plain, 80, display),
              "[1/2] Harbor Nights (30.0 MB)\n"
              "[1/2] Harbor Nights: 30.0 MB in 3.0 s\n"
              "[2/2] Tidepool Tactics (10.0 MB)\n"
              "[2/2] Tidepool Tactics: 10.0 MB in 1.0 s\n");
    // Read before the next RunJob, which destroys this display.
    EXPECT_EQ(display->Redraws(), 0);
    EXPECT_EQ(RunJob(ProgressDisplay::Mode::Quiet, 80, display), "");
}

} // namespace
