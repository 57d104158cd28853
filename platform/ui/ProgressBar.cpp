/*
 * Holds a progress bar's range, step and position under one lock and raises the change counter
 * after each setter call, even when the value stays the same.
 */
#include "platform/ui/ProgressBar.h"

#include <algorithm>

namespace {

int32_t Clamp(int32_t value, int32_t lower, int32_t upper)
{
    // std::clamp is undefined when the bounds are reversed, so such a range pins the position to
    // lower.
    if (upper < lower)
        return lower;
    return std::clamp(value, lower, upper);
}

} // namespace

void ProgressBar::SetRange(uint32_t lower, uint32_t upper)
{
    // An upper bound of 70,000 becomes 4,464.
    SetRange32(static_cast<int32_t>(lower & 0xFFFFu), static_cast<int32_t>(upper & 0xFFFFu));
}

void ProgressBar::SetRange32(int32_t lower, int32_t upper)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        Value.Lower = lower;
        Value.Upper = upper;
        // A narrower range pulls the current position inside it.
        Value.Position = Clamp(Value.Position, lower, upper);
    }
    Changed();
}

void ProgressBar::SetStep(int32_t step)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        Value.Step = step;
    }
    Changed();
}

void ProgressBar::StepIt()
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        // Added in 64 bits so the sum cannot overflow. With range 0 to 100 and step 10, position
        // 95 gives 105 and restarts at 0; with step -10, position 5 gives -5 and goes to 100.
        int64_t next = int64_t(Value.Position) + Value.Step;
        if (next > Value.Upper)
            next = Value.Lower;
        else if (next < Value.Lower)
            next = Value.Upper;
        Value.Position = static_cast<int32_t>(next);
    }
    Changed();
}

void ProgressBar::SetPos(int32_t position)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        Value.Position = Clamp(position, Value.Lower, Value.Upper);
    }
    Changed();
}

int32_t ProgressBar::GetPos() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Value.Position;
}

ProgressBar::State ProgressBar::GetState() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Value;
}
