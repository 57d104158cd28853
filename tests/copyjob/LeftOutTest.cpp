// Copy jobs with games that hold more than folders and files: the check
// before an upload names each entry that will not be sent, the job's report
// names it again, and a download never writes through a link in its target.

#include "CopyJobSupport.h"

#include "copyjob/GameTree.h"
#include "copyjob/Preflight.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/TempFolder.h"
#include "tests/harness/TestTimeouts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Copies anyway and completes what is there; keeps the question.
class AnsweringObserver : public RecordingObserver {
public:
    PreflightAnswer PreflightFound(const std::vector<PreflightFinding>& findings, const std::string& question) override
    {
        Findings = findings;
        Questions.push_back(question);
        return PreflightAnswer::CopyAnyway;
    }
    ExistingGameReply GameExists(const PlannedGame&, const std::string&, std::size_t) override
    {
        return ExistingGameAnswer::CopyMissing;
    }

    std::vector<PreflightFinding> Findings;
    std::vector<std::string> Questions;
};

std::vector<std::string> ProblemLines(const CopyReport& report)
{
    std::vector<std::string> lines;
    for (const CopyProblem& problem : report.Problems)
        lines.push_back(problem.Game + " | " + problem.Path + " | " + problem.Text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

class LeftOutJob : public ::testing::Test {
protected:
    LeftOutJob() { MakeFolders(Console.Root() + "/Games"); }

    std::string Remote(const std::string& relative) const { return Console.Root() + "/Games/" + relative; }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    StandInConsole Console;
    TempFolder Local{"quaylift-copyjob"};
    std::unique_ptr<XboxFtp> Ftp = ClientFor(Console);
};

// A game with a pipe, a link out of it and a link that loops: asked once
// before the copy, one line each; the upload ends, sends the rest, and its
// report names each entry left out by its path in the game.
TEST_F(LeftOutJob, AnUploadAsksOnceAndReportsEachEntryLeftOut)
{
    const std::string game = Local / "games/Harbor";
    WritePatternFile(game + "/default.xbe", 300);
    WritePatternFile(game + "/media/intro.wmv", 9000);
    WriteTextFile(Local / "hostname", "not the game's");
    ASSERT_EQ(::mkfifo((game + "/media/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((Local / "hostname").c_str(), (game + "/media/etc").c_str()), 0);
    ASSERT_EQ(::symlink(".", (game + "/again").c_str()), 0);

    CopyPlan plan;
    plan.Games.push_back(PlanGame(CopyDirection::ToXbox, "Harbor", Local / "games", Console.RemotePath("Games"), 9300));
    AnsweringObserver observer;
    const CopyReport report = RunCopyJob(plan, *Ftp, observer);

    ASSERT_EQ(observer.Questions.size(), 1u);
    std::vector<std::string> findings;
    for (const PreflightFinding& finding : observer.Findings) {
        EXPECT_EQ(finding.Kind, PreflightKind::NotSent) << finding.Text;
        findings.push_back(finding.Text);
        EXPECT_NE(observer.Questions[0].find("\n" + finding.Text + "\n"), std::string::npos) << observer.Questions[0];
    }
    std::sort(findings.begin(), findings.end());
    EXPECT_EQ(findings, (std::vector<std::string>{"Not sent (a link out of the game): Harbor: media/etc",
                                                  "Not sent (a link to a folder of the game): Harbor: again",
                                                  "Not sent (a named pipe): Harbor: media/pipe"}));

    EXPECT_TRUE(SameFileContent(game + "/media/intro.wmv", Remote("Harbor/media/intro.wmv")));
    EXPECT_TRUE(SameFileContent(game + "/default.xbe", Remote("Harbor/default.xbe")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Remote("Harbor/media/etc"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Remote("Harbor/media/pipe"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Remote("Harbor/again"))));
    EXPECT_EQ(ProblemLines(report), (std::vector<std::string>{
                                        "Harbor | again | Not sent (a link to a folder of the game): " + game + "/again",
                                        "Harbor | media/etc | Not sent (a link out of the game): " + game + "/media/etc",
                                        "Harbor | media/pipe | Not sent (a named pipe): " + game + "/media/pipe",
                                    }));
    ASSERT_EQ(report.Games.size(), 1u);
    EXPECT_EQ(report.Games[0].FilesArrived, 2u);
    EXPECT_FALSE(report.Games[0].Complete) << "a game sent without some of its entries is not whole";
}

// The source tree the check compares with: the walk's files and folders,
// and beside them what it left out.
TEST_F(LeftOutJob, TheLocalGameTreeHoldsWhatIsSentAndListsWhatIsNot)
{
    const std::string game = Local / "games/Harbor";
    WritePatternFile(game + "/a.bin", 3);
    ASSERT_EQ(::symlink("a.bin", (game + "/b.bin").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", (game + "/zero").c_str()), 0);
    ASSERT_EQ(::symlink("..", (game + "/up").c_str()), 0);
    const GameTree tree = LocalGameTree(game);
    EXPECT_TRUE(tree.Complete);
    EXPECT_EQ(tree.FileBytes(), 6u);
    std::vector<std::string> left;
    for (const LocalLeftOut& entry : tree.LeftOut)
        left.push_back(entry.Path + ": " + LocalLeftOutText(entry));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"up: a link out of the game", "zero: a link to a device"}));
    EXPECT_FALSE(LocalGameTree(Local / "games/Missing").Complete);
}

// A sentinel folder and file outside the games folder; the game's media
// folder and (for a completing copy) its default.xbe are links to them on
// this PC. The sentinels stay as they were and the game fails, named.
TEST_F(LeftOutJob, ADownloadThroughALinkFailsTheGameAndLeavesTheSentinels)
{
    WritePatternFile(Remote("Harbor/default.xbe"), 8193);
    WritePatternFile(Remote("Harbor/media/intro.wmv"), 9000);
    WriteTextFile(Local / "sentinel/keep.txt", "keep");
    WriteTextFile(Local / "sentinel.xbe", "sentinel file");
    const std::string target = Local / "games/Harbor";
    MakeFolders(target);
    ASSERT_EQ(::symlink((Local / "sentinel").c_str(), (target + "/media").c_str()), 0);
    ASSERT_EQ(::symlink((Local / "sentinel.xbe").c_str(), (target + "/default.xbe").c_str()), 0);

    CopyPlan plan;
    plan.Games.push_back(PlanGame(CopyDirection::FromXbox, "Harbor", Local / "games", Console.RemotePath("Games"), 0));
    AnsweringObserver observer;
    const CopyReport report = RunCopyJob(plan, *Ftp, observer);

    EXPECT_EQ(ReadWholeFile(Local / "sentinel/keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(Local / "sentinel/intro.wmv"));
    EXPECT_EQ(ReadWholeFile(Local / "sentinel.xbe"), "sentinel file");
    EXPECT_EQ(ProblemLines(report),
              (std::vector<std::string>{
                  "Harbor | default.xbe | " + target + "/default.xbe is a link on this PC; nothing was written through it",
                  "Harbor | media | " + target + "/media is a link on this PC; nothing was written through it",
              }));
    ASSERT_EQ(report.Games.size(), 1u);
    EXPECT_TRUE(report.Games[0].Completed);
    EXPECT_FALSE(report.Games[0].Complete);
    EXPECT_FALSE(report.Games[0].Verified);
}

} // namespace
