// The rate and time left of a job, driven by a clock of the test's own.

#include "copyjob/TransferRate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace std::chrono_literals;

namespace {

// A monotonic clock that only moves when the test says so.
struct FakeClock {
    TransferRate::TimePoint now{std::chrono::hours(1000)};
    TransferRate::TimePoint Advance(std::chrono::milliseconds step) { return now += step; }
};

// Feeds rate bytes per second for duration, in events every step.
uint64_t Feed(TransferRate& rate, FakeClock& clock, uint64_t done, double bytesPerSecond,
              std::chrono::milliseconds duration, std::chrono::milliseconds step = 100ms)
{
    for (auto elapsed = 0ms; elapsed < duration; elapsed += step) {
        done += static_cast<uint64_t>(bytesPerSecond * std::chrono::duration<double>(step).count());
        rate.Update(done, clock.Advance(step));
    }
    return done;
}

TEST(TransferRate, SteadyRateGivesRateAndTimeLeftText)
{
    // 11.2 MB/s with 4,480,000,000 bytes left: 400 s.
    FakeClock clock;
    TransferRate rate;
    const uint64_t total = 11'200'000ull * 410;
    rate.Start(total, clock.now);
    EXPECT_EQ(rate.Text(), "");  // no time has passed
    Feed(rate, clock, 0, 11.2e6, 10s);
    ASSERT_TRUE(rate.BytesPerSecond());
    EXPECT_NEAR(*rate.BytesPerSecond(), 11.2e6, 1.0);
    EXPECT_EQ(rate.TimeLeft(), 400s);
    EXPECT_EQ(rate.Text(), "11.2 MB/s, 6 min 40 s left");
}

TEST(TransferRate, FollowsTheLastSecondsNotTheWholeJob)
{
    // One row per story: what the job did, the rate it shows at the end.
    struct Row {
        const char* story;
        double firstRate;
        std::chrono::milliseconds firstFor;
        double thenRate;
        std::chrono::milliseconds thenFor;
        double shown;
        double tolerance;
    };
    const Row rows[] = {
        {"slows down: the old fast part is forgotten", 50e6, 30s, 2e6, 6s, 2e6, 1e3},
        {"speeds up after a slow start", 1e6, 60s, 10e6, 5s, 10e6, 1e3},
        {"young job: averaged since its start", 4e6, 2s, 8e6, 2s, 6e6, 1e4},
        {"half the window since the change", 2e6, 20s, 6e6, 2500ms, 4e6, 1e4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.story);
        FakeClock clock;
        TransferRate rate;  // window of 5 s
        rate.Start(10'000'000'000ull, clock.now);
        uint64_t done = Feed(rate, clock, 0, row.firstRate, row.firstFor);
        Feed(rate, clock, done, row.thenRate, row.thenFor);
        ASSERT_TRUE(rate.BytesPerSecond());
        EXPECT_NEAR(*rate.BytesPerSecond(), row.shown, row.tolerance);
    }
}

TEST(TransferRate, StallBringsTheRateDownAndTheTimeLeftGoesUnknown)
{
    FakeClock clock;
    TransferRate rate;
    rate.Start(100'000'000, clock.now);
    uint64_t done = Feed(rate, clock, 0, 5e6, 8s);
    rate.Tick(clock.Advance(2500ms));
    EXPECT_NEAR(*rate.BytesPerSecond(), 2.5e6, 1e3);  // half the window without bytes
    rate.Tick(clock.Advance(3s));
    EXPECT_EQ(*rate.BytesPerSecond(), 0.0);
    EXPECT_FALSE(rate.TimeLeft());
    EXPECT_EQ(rate.Text(), "0 B/s");
    // Bytes flow again: the time left comes back.
    Feed(rate, clock, done, 1e6, 5s);
    EXPECT_EQ(rate.Text(), "1.0 MB/s, 55 s left");
}

TEST(TransferRate, ManyEventsKeepFewSamples)
{
    // An event per 8192-byte chunk at loopback speed: the rate stays right.
    FakeClock clock;
    TransferRate rate;
    rate.Start(1ull << 40, clock.now);
    uint64_t done = 0;
    for (int i = 0; i < 2'000'000; ++i) {
        done += 8192;
        rate.Update(done, clock.now += 10us);
    }
    EXPECT_NEAR(*rate.BytesPerSecond(), 8192 / 10e-6, 8192 / 10e-6 * 1e-3);
}

TEST(TransferRate, SummaryGivesBytesTotalTimeAndMeanRate)
{
    struct Row {
        uint64_t bytes;
        std::chrono::milliseconds took;
        const char* summary;
    };
    const Row rows[] = {
        {4'200'000'000ull, 372s, "4.2 GB in 6 min 12 s, 11.3 MB/s"},
        {1'500'000, 2500ms, "1.5 MB in 2.5 s, 600.0 kB/s"},
        {800, 20s, "800 bytes in 20 s, 40 B/s"},
        {3'000'000'000ull, 3723s, "3.0 GB in 1 h 2 min, 805.8 kB/s"},
        {0, 0ms, "0 bytes in 0.00 s, 0 B/s"},
        {3'000'000, 40ms, "3.0 MB in 0.04 s, 75.0 MB/s"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.summary);
        FakeClock clock;
        TransferRate rate;
        rate.Start(row.bytes, clock.now);
        rate.Update(row.bytes, clock.Advance(row.took));
        rate.Finish(clock.now);
        rate.Tick(clock.Advance(60s));  // after the end: the summary stays
        EXPECT_EQ(rate.SummaryText(), row.summary);
    }
}

TEST(TransferRate, TextsOfRatesAndDurations)
{
    EXPECT_EQ(RateText(11.24e6), "11.2 MB/s");
    EXPECT_EQ(RateText(1.25e9), "1.2 GB/s");
    EXPECT_EQ(RateText(999.0), "999 B/s");
    EXPECT_EQ(RateText(1000.0), "1.0 kB/s");
    EXPECT_EQ(DurationText(59s), "59 s");
    EXPECT_EQ(DurationText(60s), "1 min 0 s");
    EXPECT_EQ(DurationText(3599s), "59 min 59 s");
    EXPECT_EQ(DurationText(7260s), "2 h 1 min");
    EXPECT_EQ(DurationText(2400ms, true), "2.4 s");
    EXPECT_EQ(ByteCountText(1), "1 byte");
    EXPECT_EQ(ByteCountText(999'999), "1.0 MB");
    EXPECT_EQ(ByteCountText(999'949), "999.9 kB");
    EXPECT_EQ(RateText(999.7e6), "999.7 MB/s");
    EXPECT_EQ(RateText(999.97e6), "1.0 GB/s");
}

} // namespace

// Every figure either front end shows has "." as its decimal point, also
// when the process runs in a locale with a decimal comma (the window's
// toolkit sets the desktop's). The test builds a German locale with
// localedef when the system has its sources.
TEST(TransferRate, FiguresKeepTheDecimalPointInADecimalCommaLocale)
{
    char folder[] = "/tmp/quaylift-locale-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string locales = folder;
    const std::string command = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
    const bool built = std::system(command.c_str()) == 0;
    const char* oldPath = std::getenv("LOCPATH");
    struct Restore {
        std::string Locale, Path, Folder;
        bool HadPath;
        ~Restore()
        {
            std::setlocale(LC_ALL, Locale.c_str());
            if (HadPath)
                setenv("LOCPATH", Path.c_str(), 1);
            else
                unsetenv("LOCPATH");
            std::filesystem::remove_all(Folder);
        }
    } restore{std::setlocale(LC_ALL, nullptr), oldPath ? oldPath : "", locales, oldPath != nullptr};
    if (!built)
        GTEST_SKIP() << "cannot build a de_DE locale here";
    setenv("LOCPATH", locales.c_str(), 1);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "the built locale does not load";
    char comma[16];
    std::snprintf(comma, sizeof comma, "%.1f", 1.5);
    ASSERT_STREQ(comma, "1,5") << "the locale has no decimal comma";

    EXPECT_EQ(RateText(11.2e6), "11.2 MB/s");
    EXPECT_EQ(ByteCountText(4'200'000'000ull), "4.2 GB");
    EXPECT_EQ(DurationText(1500ms, true), "1.5 s");
}
