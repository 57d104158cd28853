/*
 * Keeps a short queue of time and byte-count samples and derives a job's current speed and time
 * left from it. Start empties the queue and sets the base sample; Update and Tick both go through
 * Advance, which records the current count and lets Forget drop what the window no longer needs.
 * The current rate looks only at that window, while the summary divides all bytes by the whole
 * elapsed time. The free functions at the end word rates, durations and byte counts, choosing each
 * unit by the rounded value.
 */
#include "copyjob/TransferRate.h"

#include "platform/ui/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using Seconds = std::chrono::duration<double>;

// "." as the decimal point whatever the locale, as every figure of the lists.
std::string Format(const char* format, double value)
{
    return FormatText(format, value);
}

// value in units of unit, one decimal, with the unit's name.
std::string Decimal(double value, double unit, const char* name)
{
    return Format("%.1f", value / unit) + " " + name;
}

} // namespace

TransferRate::TransferRate(std::chrono::milliseconds window) : Window(window)
{
}

void TransferRate::Start(uint64_t totalBytes, TimePoint at)
{
    Total = totalBytes;
    Done = 0;
    Started = at;
    Latest = at;
    Ended.reset();
    Samples.clear();
    // The zero sample gives the first Update something to measure against.
    Samples.push_back({at, 0});
}

void TransferRate::Advance(TimePoint at)
{
    // Events of several threads may arrive a little out of order.
    Latest = std::max(Latest, at);
    // Samples are kept about 1/32 of the window apart, so a long job keeps a
    // few dozen of them, whatever its event rate.
    const auto spacing = Window / 32;
    // The comparison is with the sample before the last. Measured against the last one, which
    // moves with each replacement, a fast stream of events would overwrite it forever and never
    // add a sample. Needing two samples also protects Start's base sample.
    if (Samples.size() >= 2 && Latest - Samples[Samples.size() - 2].At < spacing)
        Samples.back() = {Latest, Done};
    else
        Samples.push_back({Latest, Done});
    Forget();
}

void TransferRate::Forget()
{
    // Keep one sample at or before the window's start, to interpolate from.
    const TimePoint from = Latest - Window;
    // With a window of 5 s and the latest stamp at 12 s, the window starts at 7 s: of samples at
    // 6, 6.9 and 7.1 s, the first goes and 6.9 stays.
    while (Samples.size() >= 2 && Samples[1].At <= from)
        Samples.pop_front();
}

void TransferRate::Update(uint64_t bytesDone, TimePoint at)
{
    // Done must not fall, or the unsigned differences taken from it would wrap. It is set before
    // Advance, which stores it in the sample.
    Done = std::max(Done, bytesDone);
    Advance(at);
}

// Records the unchanged count at a later time, so the window slides past the older bytes.
void TransferRate::Tick(TimePoint at)
{
    Advance(at);
}

void TransferRate::Finish(TimePoint at)
{
    Latest = std::max(Latest, at);
    // From here Elapsed is fixed, even if a late Tick still moves Latest.
    Ended = Latest;
}

std::optional<double> TransferRate::BytesPerSecond() const
{
    if (Samples.empty() || Latest <= Samples.front().At)
        return std::nullopt;
    const TimePoint from = Latest - Window;
    const Sample& first = Samples.front();
    if (first.At >= from || Samples.size() < 2) {
        // The job is younger than the window.
        return double(Done - first.Bytes) / Seconds(Latest - first.At).count();
    }
    const Sample& next = Samples[1];
    // Estimates the count at the window's start on a straight line between two samples. With 69 MB
    // at 6.9 s and 71 MB at 7.1 s, the share for 7 s is 0.5 and the count 70 MB; 120 MB done at 12
    // s then gives 50 MB in 5 s, or 10 MB/s.
    double share = Seconds(from - first.At).count() / Seconds(next.At - first.At).count();
    double bytesAtFrom = double(first.Bytes) + double(next.Bytes - first.Bytes) * share;
    return (double(Done) - bytesAtFrom) / Seconds(Window).count();
}

std::optional<std::chrono::seconds> TransferRate::TimeLeft() const
{
    std::optional<double> rate = BytesPerSecond();
    if (!rate)
        return std::nullopt;
    // Tested before the zero rate, so a finished job reads 0 s left even when nothing has moved
    // lately.
    if (Done >= Total)
        return std::chrono::seconds(0);
    if (*rate <= 0.0)
        return std::nullopt;
    return std::chrono::seconds(static_cast<int64_t>(std::ceil(double(Total - Done) / *rate)));
}

std::string TransferRate::Text() const
{
    std::optional<double> rate = BytesPerSecond();
    if (!rate)
        return "";
    std::string text = RateText(*rate);
    if (std::optional<std::chrono::seconds> left = TimeLeft())
        text += ", " + DurationText(*left) + " left";
    return text;
}

std::chrono::nanoseconds TransferRate::Elapsed() const
{
    return (Ended ? *Ended : Latest) - Started;
}

double TransferRate::MeanBytesPerSecond() const
{
    double seconds = Seconds(Elapsed()).count();
    return seconds > 0.0 ? double(Done) / seconds : 0.0;
}

std::string TransferRate::SummaryText() const
{
    return ByteCountText(Done) + " in " + DurationText(Elapsed(), true) + ", " + RateText(MeanBytesPerSecond());
}

std::string RateText(double bytesPerSecond)
{
    // A unit is taken once the value reads at least 1.0 of it.
    if (bytesPerSecond >= 0.99995e9)
        return Decimal(bytesPerSecond, 1e9, "GB/s");
    // 999,950 B/s would round to 1000.0 kB/s, so it already reads 1.0 MB/s.
    if (bytesPerSecond >= 0.99995e6)
        return Decimal(bytesPerSecond, 1e6, "MB/s");
    if (bytesPerSecond >= 999.5)
        return Decimal(bytesPerSecond, 1e3, "kB/s");
    return Format("%.0f", std::max(bytesPerSecond, 0.0)) + " B/s";
}

std::string DurationText(std::chrono::nanoseconds duration, bool fractions)
{
    double seconds = std::max(Seconds(duration).count(), 0.0);
    if (fractions && seconds < 1.0)
        return Format("%.2f", seconds) + " s";
    if (fractions && seconds < 10.0)
        return Format("%.1f", seconds) + " s";
    // Rounded before it is split, so 59.6 s reads "1 min 0 s" and never "60 s".
    int64_t whole = static_cast<int64_t>(std::llround(seconds));
    if (whole < 60)
        return std::to_string(whole) + " s";
    if (whole < 3600)
        return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    // Seconds are dropped from an hour up: 3725 s reads "1 h 2 min".
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

std::string ByteCountText(uint64_t bytes)
{
    // The limits follow the one-decimal rounding: 999,949 bytes read 999.9 kB, and one more reads
    // 1.0 MB.
    if (bytes >= 999'950'000)
        return Decimal(double(bytes), 1e9, "GB");
    if (bytes >= 999'950)
        return Decimal(double(bytes), 1e6, "MB");
    if (bytes >= 1000)
        return Decimal(double(bytes), 1e3, "kB");
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}
