// Games already at the destination: each is asked about afresh, Skip sends
// nothing that changes the destination, Replace sends every file again, and
// an answer for the rest of the job is not asked again. On servers that
// answer MKD of an existing folder with a refusal and one that answers 2xx.

#include "CopyJobSupport.h"

#include "copyjob/JobSummary.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/TempFolder.h"
#include "tests/harness/TestTimeouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using Answer = CopyObserver::ExistingGameAnswer;
using namespace std::chrono_literals;

// Answers each game's question from a table, and records what was asked.
class TableObserver : public RecordingObserver {
public:
    std::map<std::string, CopyObserver::ExistingGameReply> Replies;
    std::vector<std::pair<std::string, std::size_t>> Asked;  // game, later games

    ExistingGameReply GameExists(const PlannedGame& game, const std::string&, std::size_t later) override
    {
        Asked.emplace_back(game.Name, later);
        return Replies.at(game.Name);
    }
};

std::size_t CountWith(const std::vector<std::string>& commands, const std::string& verb, const std::string& part)
{
    return static_cast<std::size_t>(std::count_if(commands.begin(), commands.end(), [&](const std::string& line) {
        return line.rfind(verb, 0) == 0 && line.find(part) != std::string::npos;
    }));
}

struct ServerCase {
    const char* Name;
    std::function<std::unique_ptr<FtpTestServer>()> Make;
};

class ExistingGames : public ::testing::TestWithParam<ServerCase> {
protected:
    ExistingGames() : Server(GetParam().Make())
    {
        MakeFolders(Server->Root() + "/Games");
        MakeFolders(Local / "games");
    }

    std::string Remote(const std::string& relative) const { return Server->Root() + "/Games/" + relative; }
    std::string Here(const std::string& relative) const { return Local / ("games/" + relative); }

    // A game called name on both sides: its source holds <tag>.bin (whole
    // at the destination), <tag>.xbe (cut short there) and <tag>.new
    // (missing there), plus <tag>.same, of its source's size there but other
    // bytes.
    void MakeGameBothSides(const std::string& name, const std::string& tag, bool upload)
    {
        const std::string source = upload ? Here(name) : Remote(name);
        const std::string target = upload ? Remote(name) : Here(name);
        WritePatternFile(source + "/" + tag + ".bin", 40000);
        WritePatternFile(source + "/" + tag + ".xbe", 30000);
        WritePatternFile(source + "/" + tag + ".new", 5000);
        WriteTextFile(source + "/" + tag + ".same", "source bytes");
        MakeFolders(target);
        fs::copy_file(source + "/" + tag + ".bin", target + "/" + tag + ".bin");
        WritePatternFile(target + "/" + tag + ".xbe", 1000);
        WriteTextFile(target + "/" + tag + ".same", "target bytes");
    }

    CopyPlan PlanOf(CopyDirection direction, const std::vector<std::string>& names) const
    {
        CopyPlan plan;
        for (const std::string& name : names)
            plan.Games.push_back(PlanGame(direction, name, Local / "games", Server->RemotePath("Games"), 0));
        return plan;
    }

    ScopedReconnectWaits Waits{{5ms, 20ms}};
    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    std::unique_ptr<FtpTestServer> Server;
    TempFolder Local{"quaylift-existing"};
};

TEST_P(ExistingGames, EachGameIsDecidedAfreshAndSkipSendsNothing)
{
    for (const bool upload : {true, false}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        fs::remove_all(Server->Root() + "/Games");
        fs::remove_all(Local / "games");
        MakeFolders(Server->Root() + "/Games");
        MakeFolders(Local / "games");
        // Completing Alpha first must not carry over to Bravo.
        MakeGameBothSides("Alpha", "a", upload);
        MakeGameBothSides("Bravo", "b", upload);
        MakeGameBothSides("Charlie", "c", upload);
        const std::string target = upload ? Remote("") : Here("");
        const std::string source = upload ? Here("") : Remote("");

        FaultProxy proxy(*Server, FaultProxyOptions{});
        XboxFtp ftp(XboxEndpoint{proxy.Address(), Server->User(), Server->Password(), Server->RemotePath("Games")});
        TableObserver observer;
        observer.Replies = {{"Alpha", Answer::CopyMissing}, {"Bravo", Answer::Skip}, {"Charlie", Answer::Replace}};
        const CopyDirection direction = upload ? CopyDirection::ToXbox : CopyDirection::FromXbox;
        const CopyReport report = RunCopyJob(PlanOf(direction, {"Alpha", "Bravo", "Charlie"}), ftp, observer);
        const std::vector<std::string> commands = proxy.Commands();

        EXPECT_EQ(observer.Asked, (std::vector<std::pair<std::string, std::size_t>>{
                                      {"Alpha", 2}, {"Bravo", 1}, {"Charlie", 0}}));
        ASSERT_EQ(report.Games.size(), 3u);
        // Alpha: what was missing or short; the same-sized file stays.
        EXPECT_TRUE(report.Games[0].Completed);
        EXPECT_TRUE(report.Games[0].Verified) << ReportMessage(report);
        EXPECT_TRUE(SameFileContent(source + "Alpha/a.xbe", target + "Alpha/a.xbe"));
        EXPECT_TRUE(SameFileContent(source + "Alpha/a.new", target + "Alpha/a.new"));
        EXPECT_EQ(ReadWholeFile(target + "Alpha/a.same"), "target bytes");
        // Bravo: nothing at all, and said so in the job's own words.
        EXPECT_TRUE(report.Games[1].Skipped);
        EXPECT_EQ(fs::file_size(target + "Bravo/b.xbe"), 1000u);
        EXPECT_FALSE(fs::exists(target + "Bravo/b.new"));
        EXPECT_EQ(ReadWholeFile(target + "Bravo/b.same"), "target bytes");
        for (const char* verb : {"STOR ", "APPE ", "RETR ", "MKD ", "DELE ", "RMD ", "RNFR "})
            EXPECT_EQ(CountWith(commands, verb, "b."), 0u) << verb;
        EXPECT_EQ(CountWith(commands, "MKD ", "Bravo"), 0u);
        ASSERT_EQ(report.Problems.size(), 1u) << ReportMessage(report);
        EXPECT_EQ(report.Problems[0].Text,
                  std::string("Skipped Bravo: it is already ") + (upload ? "on the Xbox" : "on this PC"));
        // Charlie: every file again, from its start.
        EXPECT_TRUE(report.Games[2].Replaced);
        EXPECT_FALSE(report.Games[2].Completed);
        EXPECT_TRUE(report.Games[2].Verified) << ReportMessage(report);
        for (const char* file : {"c.bin", "c.xbe", "c.new", "c.same"})
            EXPECT_TRUE(SameFileContent(source + "Charlie/" + file, target + "Charlie/" + file)) << file;
        for (const char* file : {"c.bin", "c.xbe", "c.new", "c.same"})
            EXPECT_EQ(CountWith(commands, upload ? "STOR " : "RETR ", file), 1u) << file << ": sent once, whole";
        EXPECT_EQ(CountWith(commands, "APPE ", "c."), 0u);
        EXPECT_NE(SummaryLine(report).find("Copied 2 of 3 games"), std::string::npos) << SummaryLine(report);
    }
}

TEST_P(ExistingGames, AnAnswerForTheRestIsNotAskedAgain)
{
    struct Row {
        const char* What;
        Answer First;
        std::size_t Skipped;
    };
    const Row rows[] = {
        {"skip them all", Answer::Skip, 3},
        {"replace them all", Answer::Replace, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.What);
        for (const char* name : {"Alpha", "Bravo", "Charlie"})
            fs::remove_all(Remote(name));
        MakeGameBothSides("Alpha", "a", true);
        MakeGameBothSides("Bravo", "b", true);
        WritePatternFile(Here("Delta/d.bin"), 100);  // not there: copied, never asked about
        MakeGameBothSides("Charlie", "c", true);
        auto ftp = ClientFor(*Server);
        TableObserver observer;
        observer.Replies = {{"Alpha", CopyObserver::ExistingGameReply(row.First, true)}};
        const CopyReport report = RunCopyJob(PlanOf(CopyDirection::ToXbox, {"Alpha", "Bravo", "Delta", "Charlie"}),
                                             *ftp, observer);
        EXPECT_EQ(observer.Asked, (std::vector<std::pair<std::string, std::size_t>>{{"Alpha", 3}}));
        ASSERT_EQ(report.Games.size(), 4u);
        std::size_t skipped = 0;
        for (const GameReport& game : report.Games)
            skipped += game.Skipped ? 1 : 0;
        EXPECT_EQ(skipped, row.Skipped);
        EXPECT_TRUE(report.Games[2].Complete) << ReportMessage(report);
        EXPECT_EQ(ReadWholeFile(Remote("Charlie/c.same")), row.First == Answer::Skip ? "target bytes" : "source bytes");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ExistingGames,
    ::testing::Values(
        // A server that answers MKD of an existing folder with 2xx: the
        // folder's refusal is no guard against sending.
        ServerCase{"mkd_2xx",
                   [] {
                       StandInOptions options;
                       options.MkdExists = 257;
                       return std::unique_ptr<FtpTestServer>(std::make_unique<StandInConsole>(options));
                   }},
        ServerCase{"console_a", [] { return MakeFtpTestServer("console-a"); }},
        ServerCase{"proftpd", [] { return MakeFtpTestServer("proftpd"); }}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
