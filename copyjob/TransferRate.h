#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// The speed and time left of a whole copy job, from the engine's byte events.
//
// The job's bytes come in as one cumulative count with the monotonic time
// stamp of the event; the rate is the bytes moved over the last few seconds
// (the window), so a stall or a burst shows within that time and not as a
// lifetime average. Time stamps are passed in, never read here, so tests
// drive it with a clock of their own.
//
//   rate.Start(totalBytes, event.At);
//   rate.Update(doneBytes, event.At);        // every byte event
//   rate.Tick(steady_clock::now());          // while nothing arrives
//   rate.Text()                              // "11.2 MB/s, 6 min 40 s left"
//   rate.Finish(event.At); rate.SummaryText() // "4.2 GB in 6 min 12 s, 11.3 MB/s"
//
// One thread at a time.
class TransferRate {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    explicit TransferRate(std::chrono::milliseconds window = std::chrono::seconds(5));

    void Start(uint64_t totalBytes, TimePoint at);
    // bytesDone: the job's bytes so far (never less than before).
    void Update(uint64_t bytesDone, TimePoint at);
    // Time passes without bytes (a stall): the rate falls.
    void Tick(TimePoint at);
    // The job ended at this time; the summary counts up to it.
    void Finish(TimePoint at);

    uint64_t TotalBytes() const { return Total; }
    uint64_t BytesDone() const { return Done; }

    // Bytes per second over the window; empty until a rate can be told
    // (no time has passed yet).
    std::optional<double> BytesPerSecond() const;
    // Whole seconds, rounded up; empty while the rate is unknown or zero.
    std::optional<std::chrono::seconds> TimeLeft() const;
    // "11.2 MB/s, 6 min 40 s left"; the rate alone when no time left can be
    // told; "" before a rate is known.
    std::string Text() const;

    // From Start to Finish (or to the latest time stamp before Finish).
    std::chrono::nanoseconds Elapsed() const;
    // Bytes done over Elapsed; 0 when no time passed.
    double MeanBytesPerSecond() const;
    // "4.2 GB in 6 min 12 s, 11.3 MB/s"
    std::string SummaryText() const;

private:
    struct Sample {
        TimePoint At;
        uint64_t Bytes;
    };
    void Advance(TimePoint at);
    void Forget();

    std::chrono::nanoseconds Window;
    uint64_t Total = 0;
    uint64_t Done = 0;
    TimePoint Started{};
    TimePoint Latest{};
    std::optional<TimePoint> Ended;
    std::deque<Sample> Samples;  // oldest first; the first lies at or before Latest - Window
};

// "11.2 MB/s", "850.0 kB/s", "12 B/s" (decimal units, as network rates go).
std::string RateText(double bytesPerSecond);
// "6 min 40 s", "40 s", "1 h 5 min"; when fractions is set, under ten seconds
// with one decimal ("2.5 s"), under one with two ("0.25 s").
std::string DurationText(std::chrono::nanoseconds duration, bool fractions = false);
// "4.2 GB", "1.5 MB", "800 bytes" (decimal units).
std::string ByteCountText(uint64_t bytes);

// How a text words byte counts and rates: decimal units as above unless a
// front end words them in units of its own.
struct ByteUnits {
    std::string (*Count)(uint64_t bytes) = ByteCountText;
    std::string (*Rate)(double bytesPerSecond) = RateText;
};
