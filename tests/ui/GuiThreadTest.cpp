/*
 * Checks that RunOnGuiThread passes a worker's calls to the window thread in order, and runs a
 * call made on that thread directly. The test thread plays the window thread by pumping
 * ManualGuiLoop.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/ui/GuiThread.h"

namespace {

TEST(GuiThread, WorkersCallsRunOnTheWindowThreadInTheirOrder)
{
    ManualGuiLoop loop;
    std::vector<int> seen;  // touched by the window thread only
    const auto window = std::this_thread::get_id();
    bool allOnWindow = true;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            RunOnGuiThread([&, i] {
                allOnWindow = allOnWindow && std::this_thread::get_id() == window;
                seen.push_back(i);
            });
        finished = true;
    });
    EXPECT_TRUE(loop.PumpUntil([&] { return finished.load(); }));
    worker.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(allOnWindow);
}

TEST(GuiThread, ACallFromTheWindowThreadRunsAtOnce)
{
    ManualGuiLoop loop;
    int runs = 0;
    // Nothing pumps the loop here, so a call that was queued, outer or nested, would leave runs at
    // 0.
    RunOnGuiThread([&] { RunOnGuiThread([&] { ++runs; }); });
    EXPECT_EQ(runs, 1);
}

} // namespace
