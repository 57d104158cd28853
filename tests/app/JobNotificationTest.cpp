// What the desktop is told when a long copy job ends.
#include <gtest/gtest.h>

#include <string>

#include "app/JobNotification.h"

namespace {

using namespace std::chrono_literals;

// Makes the report of a job of two games, Harbor whole and Quarry whole or one file short, from
// which the test derives its stopped and unconnected jobs. Each row's report, direction and
// message go through NotificationOfJob, which gives either nothing or a summary and a body.
CopyReport Report(std::chrono::nanoseconds elapsed, bool complete = true)
{
    CopyReport report;
    report.Connected = true;
    report.Planned = 2;
    // 4,200,000,000 / 1,024,000,000 is 4.10, hence the "4.1 gigs" looked for in each body.
    report.BytesMoved = 4'200'000'000;
    report.Elapsed = elapsed;
    report.Games.push_back(GameReport{"Harbor", 3, 3, 3, 0, true});
    report.Games.push_back(GameReport{"Quarry", 2, complete ? 2u : 1u, 2, 0, complete});
    return report;
}

TEST(JobNotification, SaysHowALongJobEndedAndNothingOfAShortOne)
{
    // Quarry is short here too, yet the summary expected is "stopped", not "done with problems":
    // the stop comes first.
    CopyReport stopped = Report(5min, false);
    stopped.Stopped = true;
    // Long and complete, so only the missing connection can keep it silent.
    CopyReport neverConnected = Report(5min);
    neverConnected.Connected = false;
    const struct {
        const char* what;
        CopyReport report;
        CopyDirection direction;
        std::string message;
        const char* summary;  // nullptr: nothing is told
    } rows[] = {
        {"a minute exactly", Report(60s), CopyDirection::ToXbox, "", nullptr},
        {"done", Report(61s), CopyDirection::ToXbox, "", "Copy to the Xbox done"},
        {"done, the other way", Report(10min), CopyDirection::FromXbox, "", "Copy from the Xbox done"},
        {"a game short", Report(5min, false), CopyDirection::ToXbox, "Quarry: 1 of 2 files arrived.\nmore",
         "Copy to the Xbox done with problems"},
        {"stopped", stopped, CopyDirection::ToXbox, "Stopped.", "Copy to the Xbox stopped"},
        {"never connected", neverConnected, CopyDirection::ToXbox, "", nullptr},
    };
    // The limit itself is still short: 60 s tells nothing, 61 s does.
    for (const auto& row : rows) {
        const std::optional<JobNotification> notice = NotificationOfJob(row.report, row.direction, row.message);
        if (row.summary == nullptr) {
            EXPECT_FALSE(notice) << row.what;
            continue;
        }
        ASSERT_TRUE(notice) << row.what;
        EXPECT_EQ(notice->Summary, row.summary) << row.what;
        // The job's own summary line, then the first line of its message.
        EXPECT_NE(notice->Body.substr(0, notice->Body.find('\n')).find("4.1 gigs in "), std::string::npos)
            << row.what << ": " << notice->Body;
        // Without a line break find gives npos, and substr then keeps the whole message.
        const std::string firstLine = row.message.substr(0, row.message.find('\n'));
        if (!firstLine.empty()) {
            EXPECT_NE(notice->Body.find("\n" + firstLine), std::string::npos) << row.what << ": " << notice->Body;
            // "more" is the second line of the short game's message, which must stay out of the
            // body.
            EXPECT_EQ(notice->Body.find("more"), std::string::npos) << row.what;
        }
    }
}

} // namespace
