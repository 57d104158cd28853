/*
 * Checks how the ports for data listeners are chosen: which range is used, how the system's port
 * settings are parsed, and in what order ports are handed out. The range and parsing tests run
 * over tables of cases, and the rest call Next on small ranges whose whole sequence can be worked
 * out by hand.
 */
#include "platform/inet/DataListenerPorts.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(DataListenerPorts, ListenOnThePortsAboveTheEphemeralRange)
{
    // The limit lies between the second and third rows: 65280 to 65535 is 256 ports and is used,
    // but 65281 to 65535 is only 255.
    struct Case {
        PortRange Ephemeral;
        PortRange Expected;
    } cases[] = {
        {{32768, 60999}, {61000, 65535}}, // Linux's default
        {{32768, 65279}, {65280, 65535}}, // just MinimumListeningPorts above it
        {{32768, 65280}, {32768, 65280}}, // fewer above: the ephemeral range itself
        {{1024, 65535}, {1024, 65535}},
        {{49152, 65535}, {49152, 65535}},
    };
    for (const Case& row : cases)
        EXPECT_EQ(ListeningRangeBeside(row.Ephemeral), row.Expected)
            << row.Ephemeral.First << "-" << row.Ephemeral.Last;
}

TEST(DataListenerPorts, ReadsTheSystemsRanges)
{
    // Exactly two ordered port numbers are accepted, with equal ones allowed. A reversed pair, a
    // missing or third number, or one above 65535 gives no range.
    struct EphemeralCase {
        const char* Text;
        std::optional<PortRange> Expected;
    } ephemeral[] = {
        {"32768\t60999\n", PortRange{32768, 60999}},
        {"1024 65535", PortRange{1024, 65535}},
        {"40000\t40000\n", PortRange{40000, 40000}},
        {"60999\t32768\n", std::nullopt},
        {"32768\n", std::nullopt},
        {"32768\t70000\n", std::nullopt},
        {"32768\t60999 1\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const EphemeralCase& row : ephemeral)
        EXPECT_EQ(ParseEphemeralRange(row.Text), row.Expected) << '"' << row.Text << '"';

    // A single port becomes a range of one. Malformed, reversed or too large entries are left out
    // without an error.
    struct ReservedCase {
        const char* Text;
        std::vector<PortRange> Expected;
    } reserved[] = {
        {"\n", {}},
        {"48270-48279\n", {{48270, 48279}}},
        {"8080,61000-61010,65535\n", {{8080, 8080}, {61000, 61010}, {65535, 65535}}},
        {"9-3,x,70000,5000-\n", {}},
    };
    for (const ReservedCase& row : reserved)
        EXPECT_EQ(ParseReservedPorts(row.Text), row.Expected) << '"' << row.Text << '"';
}

TEST(DataListenerPorts, HandsOutThePortsInTurnPastTheReservedOnes)
{
    // Starts 3 into the range, at 103; 104 and 105 are reserved, so it wraps to 100, skips 101,
    // and goes on with 102, 103 and 100.
    DataListenerPorts ports(PortRange{100, 105}, 3, {{101, 101}, {104, 105}});
    std::vector<uint16_t> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(ports.Next());
    EXPECT_EQ(got, (std::vector<uint16_t>{103, 100, 102, 103, 100}));

    // With every port reserved, Next has to return 0 rather than search for ever.
    DataListenerPorts none(PortRange{100, 101}, 0, {{100, 101}});
    EXPECT_EQ(none.Next(), 0);
}

TEST(DataListenerPorts, ThreadsTakingPortsAtOnceGetEachPortOnce)
{
    DataListenerPorts ports(PortRange{1000, 1999}, 0);
    // Sized before the threads start, so their references stay valid; each thread fills its own
    // vector and shares only ports.
    std::vector<std::vector<uint16_t>> taken(4);
    std::vector<std::thread> threads;
    for (auto& mine : taken)
        threads.emplace_back([&ports, &mine] {
            for (int i = 0; i < 250; ++i)
                mine.push_back(ports.Next());
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<uint16_t> all;
    for (const auto& mine : taken)
        all.insert(mine.begin(), mine.end());
    // Four threads take 250 ports each, exactly the 1000 in the range, so a single duplicate would
    // make the set smaller.
    EXPECT_EQ(all.size(), 1000u);
}

} // namespace
