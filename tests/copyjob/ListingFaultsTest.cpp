// The table of ListingFaultCases.h through the copy engine: the game's size
// as the front ends measure it, and its download by RunCopyJob with the
// check after it.

#include "CopyJobSupport.h"
#include "ListingFaultCases.h"

#include "copyjob/GameTree.h"
#include "copyjob/XboxGames.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/TempFolder.h"
#include "tests/harness/TestTimeouts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using listingfaults::Case;

class RecordingWaits : public RecordingObserver {
public:
    void Reconnecting(const ReconnectWait& wait) override { Waits.push_back(wait); }
    std::vector<ReconnectWait> Waits;
};

std::string Problems(const CopyReport& report)
{
    std::string all;
    for (const CopyProblem& problem : report.Problems)
        all += problem.Text + "\n";
    return all;
}

class ListingFaults : public ::testing::TestWithParam<Case> {};

TEST_P(ListingFaults, TheSizeAndTheDownloadSayWhatTheListingHeld)
{
    const Case& c = GetParam();
    ScopedReconnectWaits waits({5ms, 20ms, 50ms});
    ScopedInternetTimeouts timeouts(PatientTimeouts());

    {
        // Measured as list and du measure it, on a server of its own (a
        // fault that strikes once strikes here).
        std::unique_ptr<MisbehavingServer> server = listingfaults::ServerFor(c);
        std::unique_ptr<XboxFtp> ftp = ClientFor(*server, "E/Games");
        ASSERT_TRUE(ftp->Connect());
        const XboxGameSize size = MeasureXboxGame(*ftp, "Harbor");
        ftp->Disconnect();
        EXPECT_EQ(size.Complete, c.SizeComplete);
        if (c.Size) {
            EXPECT_EQ(size.Bytes, *c.Size);
        }
    }

    std::unique_ptr<MisbehavingServer> server = listingfaults::ServerFor(c);
    std::unique_ptr<XboxFtp> ftp = ClientFor(*server, "E/Games");
    TempFolder local{"quaylift-listing-faults"};
    CopyPlan plan;
    plan.Games.push_back(PlanGame(CopyDirection::FromXbox, "Harbor", local.Path(), "/E/Games", 0));
    RecordingWaits observer;
    const CopyReport report = RunCopyJob(plan, *ftp, observer);

    ASSERT_EQ(report.Games.size(), 1u);
    const GameReport& game = report.Games[0];
    EXPECT_EQ(game.Verified, c.Verified) << Problems(report);
    EXPECT_EQ(report.AllArrived(), c.Verified) << Problems(report);
    EXPECT_FALSE(report.Lost.has_value());
    if (*c.Problem != '\0') {
        EXPECT_NE(Problems(report).find(c.Problem), std::string::npos) << Problems(report);
        EXPECT_FALSE(game.Complete);
    } else {
        EXPECT_EQ(Problems(report), "");
    }
    EXPECT_EQ(game.Reconnects, c.Reconnects);
    EXPECT_EQ(observer.Waits.size(), c.Reconnects);
    EXPECT_EQ(listingfaults::FilesBelow(local / "Harbor"), c.Arrived);
    for (const std::string& command : c.Commands)
        EXPECT_TRUE(listingfaults::SawCommand(*server, command)) << command;
}

INSTANTIATE_TEST_SUITE_P(Rows, ListingFaults, ::testing::ValuesIn(listingfaults::Cases()),
                         [](const auto& info) { return listingfaults::RowName(info.param); });

// The check after a copy lists the Xbox's side: a line there that cannot be
// read leaves the tree short, naming the line, so no check passes on it.
TEST(RemoteGameTree, ALineThatCannotBeReadLeavesTheTreeShort)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    MisbehavingOptions options;
    listingfaults::OddLines("/E/Games/Harbor/media", {"-rw-r--r-- 1 XBOX XBOX 5 2004/1/9 7:05 intro2.wmv"})(options);
    MisbehavingServer server(options);
    WritePatternFile(server.Root() + "/E/Games/Harbor/default.xbe", 10);
    WritePatternFile(server.Root() + "/E/Games/Harbor/media/intro.wmv", 20);
    std::unique_ptr<XboxFtp> ftp = ClientFor(server, "E/Games");
    ASSERT_TRUE(ftp->Connect());
    const GameTree tree = RemoteGameTree(*ftp, "/E/Games/Harbor");
    ftp->Disconnect();
    EXPECT_FALSE(tree.Complete);
    EXPECT_EQ(tree.Failure, "the listing of /E/Games/Harbor/media holds 1 line that could not be read: "
                            "\"-rw-r--r-- 1 XBOX XBOX 5 2004/1/9 7:05 intro2.wmv\"");
}

// A rename looks for the new name in the games folder's listing first: a
// line there that cannot be read may hold it, so nothing is renamed.
TEST(RenameXboxGame, AGamesFolderLineThatCannotBeReadStopsTheRename)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    MisbehavingOptions options;
    listingfaults::OddLines("/E/Games", {"drwxr-xr-x 1 XBOX XBOX 0 9.1.2004 7:05 Jade"})(options);
    MisbehavingServer server(options);
    WritePatternFile(server.Root() + "/E/Games/Harbor/default.xbe", 10);
    std::unique_ptr<XboxFtp> ftp = ClientFor(server, "E/Games");
    ASSERT_TRUE(ftp->Connect());
    const XboxGameResult result = RenameXboxGame(*ftp, "Harbor", "Jade");
    ftp->Disconnect();
    EXPECT_EQ(result.Outcome, XboxGameOutcome::NotListed);
    EXPECT_EQ(result.Detail,
              "the listing holds 1 line that could not be read: \"drwxr-xr-x 1 XBOX XBOX 0 9.1.2004 7:05 Jade\"");
    EXPECT_TRUE(PathExists(server.Root() + "/E/Games/Harbor/default.xbe"));
    const std::vector<std::string> commands = server.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "RNFR Harbor"), 0);
}

} // namespace
