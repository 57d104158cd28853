// What the window says of a stopped copy: each game tried, the games not
// reached, and a partial file the stop could not take back.
#include <gtest/gtest.h>

#include "app/WindowCopyObserver.h"

namespace {

TEST(StoppedJobText, NamesTheGamesAndAPartialFileThatStays)
{
    CopyReport report;
    report.Connected = true;
    report.Stopped = true;
    GameReport harbor;
    harbor.Name = "Harbor";
    harbor.FilesArrived = 1;
    report.Games.push_back(harbor);
    const std::vector<std::string> planned{"Harbor", "Dock"};
    EXPECT_EQ(StoppedJobText(planned, report),
              "The copy was stopped.\nHarbor: incomplete (1 file arrived)\nNot copied: Dock");

    report.StoppedFile = StoppedTransfer{"Harbor", "media/intro.wmv", true, false, "/E/Games/Harbor/media/intro.wmv"};
    EXPECT_EQ(StoppedJobText(planned, report),
              "The copy was stopped.\nHarbor: incomplete (1 file arrived)\nNot copied: Dock\n"
              "The partial file media/intro.wmv stays on the Xbox: /E/Games/Harbor/media/intro.wmv");
    report.StoppedFile->PartialRemoved = true;
    EXPECT_EQ(StoppedJobText(planned, report).find("stays"), std::string::npos);
}

} // namespace
