#include "app/WindowUnits.h"

#include <algorithm>

#include "platform/ui/TextFormat.h"

namespace {

// value in units of unit with one decimal; from 0.99995 of the next unit up
// it reads as 1.0 of that one, so no figure reads "1000.0".
std::string Decimal(double value, double unit, const char* name)
{
    return FormatText("%.1f", value / unit) + " " + name;
}

} // namespace

std::string GigsText(uint64_t bytes)
{
    const double value = static_cast<double>(bytes);
    if (value >= 0.99995 * BytesPerGig)
        return Decimal(value, BytesPerGig, "gigs");
    if (value >= 0.99995 * BytesPerMeg)
        return Decimal(value, BytesPerMeg, "megs");
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string GigsRateText(double bytesPerSecond)
{
    if (bytesPerSecond >= 0.99995 * BytesPerGig)
        return Decimal(bytesPerSecond, BytesPerGig, "gigs/s");
    if (bytesPerSecond >= 0.09995 * BytesPerMeg)
        return Decimal(bytesPerSecond, BytesPerMeg, "megs/s");
    return FormatText("%.0f", std::max(bytesPerSecond, 0.0)) + " bytes/s";
}

ByteUnits WindowUnits()
{
    return ByteUnits{GigsText, GigsRateText};
}
