/*
 * Checks how a progress bar stores its range and keeps its position inside it. SetPos clamps to
 * the nearer end, while StepIt wraps round to the start.
 */
#include <gtest/gtest.h>

#include "platform/ui/ProgressBar.h"

namespace {

TEST(ProgressBar, SixteenBitRangeKeepsTheLowBits)
{
    struct Case {
        uint32_t Upper;
        int32_t Expected;
    };
    // Only the low 16 bits of the upper limit survive: 65536 becomes 0 and 70000 becomes 4464.
    const Case cases[] = {{0, 0}, {11800, 11800}, {65535, 65535}, {65536, 0}, {70000, 70000 - 65536}};
    for (const Case& c : cases) {
        ProgressBar bar;
        bar.SetRange(0, c.Upper);
        EXPECT_EQ(bar.GetState().Upper, c.Expected) << c.Upper;
    }
}

TEST(ProgressBar, ThirtyTwoBitRangeIsTakenWhole)
{
    ProgressBar bar;
    bar.SetRange32(0, 3000000);
    bar.SetPos(2500000);
    EXPECT_EQ(bar.GetState().Upper, 3000000);
    EXPECT_EQ(bar.GetPos(), 2500000);
}

TEST(ProgressBar, StepPastTheTopStartsOver)
{
    // A file of 8192 bytes: range 0..1, two reads, two steps.
    ProgressBar bar;
    bar.SetRange32(0, 1);
    bar.SetStep(1);
    bar.StepIt();
    EXPECT_EQ(bar.GetPos(), 1);
    // Position 1 plus step 1 would be 2, above the upper limit 1, so the bar returns to 0.
    bar.StepIt();
    EXPECT_EQ(bar.GetPos(), 0);

    // An empty file: range 0..0, one step stays at 0.
    ProgressBar empty;
    empty.SetRange32(0, 0);
    empty.SetStep(1);
    empty.StepIt();
    EXPECT_EQ(empty.GetPos(), 0);
}

TEST(ProgressBar, PositionIsHeldInsideTheRange)
{
    ProgressBar bar;
    bar.SetRange32(0, 100);
    bar.SetPos(150);
    EXPECT_EQ(bar.GetPos(), 100);
    bar.SetPos(-5);
    EXPECT_EQ(bar.GetPos(), 0);
    bar.SetPos(80);
    // Narrowing the range also pulls in a position already set, here from 80 to 50.
    bar.SetRange32(0, 50);
    EXPECT_EQ(bar.GetPos(), 50);
}

} // namespace
