/*
 * Runs whole copy jobs between a local temporary folder and an FTP server inside the test, then
 * compares the recorded events, the report and the files on both sides. Each test writes its
 * source files, puts games into a CopyPlan through PlanGame and hands plan, client and observer to
 * RunCopyJob. The job opens and closes the connection itself, so the client must be idle when it
 * starts.
 */
#include "CopyJobSupport.h"

#include "ImageUploadSupport.h"   // tests/ftp_image: FolderManifest, FixtureImage, FixtureManifest
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/TempFolder.h"
#include "tests/harness/TestTimeouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0;
}

// Members are built in the order listed and destroyed in reverse: Ftp takes its address and login
// from Console, so Console must come first, and the client is gone before its server. The
// constructor body runs after all of them and can already use Console.Root().
class CopyJob : public ::testing::Test {
protected:
    CopyJob() { MakeFolders(Console.Root() + "/Games"); }

    std::string Remote(const std::string& relative) const { return Console.Root() + "/Games/" + relative; }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    StandInConsole Console;
    TempFolder Local{"quaylift-copyjob"};
    std::unique_ptr<XboxFtp> Ftp = ClientFor(Console);
};

TEST_F(CopyJob, FoldersAndImagesArriveWithTheirEventsInOrder)
{
    WritePatternFile(Local / "games/Harbor/default.xbe", 300);
    WritePatternFile(Local / "games/Harbor/media/intro.wmv", 9000);
    fs::copy_file(imagetest::FixtureImage("nested"), Local / "games/Nested.iso");
    const std::string xbox = Console.RemotePath("Games");

    CopyPlan plan;
    // The last argument is the game's size as the plan knows it. Harbor's 300 + 9000 bytes and the
    // 1000 stated for the image add up to the 10300 in "job 2 10300".
    plan.Games.push_back(PlanGame(CopyDirection::ToXbox, "Harbor", Local / "games", xbox, 9300));
    plan.Games.push_back(PlanGame(CopyDirection::ToXbox, "Nested.iso", Local / "games", xbox, 1000));
    EXPECT_EQ(plan.Games[1].Kind, GameKind::Image);
    // An image is unpacked into a folder named after it without ".iso".
    EXPECT_EQ(plan.Games[1].Destination, xbox + "/Nested");

    RecordingObserver observer;
    const CopyReport report = RunCopyJob(plan, *Ftp, observer);

    EXPECT_TRUE(SameFileContent(Local / "games/Harbor/media/intro.wmv", Remote("Harbor/media/intro.wmv")));
    EXPECT_EQ(imagetest::FolderManifest(Remote("Nested")), imagetest::FixtureManifest("nested"));
    // Files in the subfolder move before the one beside it, so default.xbe comes last.
    const std::vector<std::string> harbor = {
        "job 2 10300",
        "game 0 Harbor",
        "file media/intro.wmv 9000", "end media/intro.wmv arrived 9000",
        "file default.xbe 300", "end default.xbe arrived 300",
        "game end 0 2/2",
        "game 1 Nested.iso",
    };
    // The 8 lines of harbor plus at least "game end 1" and "job end". It is an ASSERT because the
    // iterator and index below would otherwise reach outside the list.
    ASSERT_GE(observer.Events.size(), harbor.size() + 2);
    EXPECT_EQ(std::vector<std::string>(observer.Events.begin(), observer.Events.begin() + harbor.size()), harbor);
    EXPECT_EQ(observer.Events.back(), "job end");
    const size_t imageFiles = imagetest::FixtureManifest("nested").size();
    EXPECT_TRUE(StartsWith(observer.Events[observer.Events.size() - 2], "game end 1 ")) << observer.Events.back();

    ASSERT_TRUE(report.Connected);
    EXPECT_TRUE(report.AllArrived());
    ASSERT_EQ(report.Games.size(), 2u);
    EXPECT_EQ(report.Games[0].FilesArrived, 2u);
    EXPECT_EQ(report.Games[0].BytesMoved, 9300u);
    EXPECT_TRUE(report.Games[1].Complete);
    EXPECT_GT(report.Games[1].FilesArrived, 0u);
    EXPECT_LT(report.Games[1].FilesArrived, imageFiles) << "the manifest lists folders too";
    EXPECT_EQ(ReportMessage(report), "");

    // Bytes never go back, each file's last figure is its size, and the job's
    // is the sum of all.
    EXPECT_TRUE(observer.ProgressInOrder);
    // Adds up what each file reported at its end; the last progress record of the job must show
    // the same sum.
    uint64_t all = 0;
    for (const auto& end : observer.Ends) {
        EXPECT_EQ(end.Bytes, end.File.Size) << end.File.Path;
        all += end.Bytes;
    }
    ASSERT_FALSE(observer.Moves.empty());
    EXPECT_EQ(observer.Moves.back().JobBytes, all);

    // And back: the game folder from the Xbox into a new local folder.
    RecordingObserver back;
    // Runs on the same client, which works only because the first job closed its connection.
    CopyPlan download;
    download.Games.push_back(PlanGame(CopyDirection::FromXbox, "Harbor", Local / "back", xbox, 9300));
    MakeFolders(Local / "back");
    const CopyReport fetched = RunCopyJob(download, *Ftp, back);
    EXPECT_TRUE(fetched.AllArrived());
    EXPECT_TRUE(SameFileContent(Local / "games/Harbor/media/intro.wmv", Local / "back/Harbor/media/intro.wmv"));
    EXPECT_EQ(back.Events, (std::vector<std::string>{
                               "job 1 9300", "game 0 Harbor",
                               "file media/intro.wmv 9000", "end media/intro.wmv arrived 9000",
                               "file default.xbe 300", "end default.xbe arrived 300",
                               "game end 0 2/2", "job end"}));
}

struct StopCase {
    const char* What;
    CopyDirection Direction;
};

// Found by GoogleTest through the namespace of StopCase; without it a failure would show the
// parameter as raw bytes.
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.What; }

class StopJob : public CopyJob, public ::testing::WithParamInterface<StopCase> {};

// The stop request comes while big.bin moves: the file is given up and its
// partial copy removed, the next game is not started, and the connection
// ends with QUIT, so the client connects again at once.
TEST_P(StopJob, GivesUpTheFileRemovesItsPartialCopyAndClosesInOrder)
{
    const StopCase& c = GetParam();
    // 16 MiB, while the stop is requested at 1 MiB. The remaining 15 MiB give the request time to
    // take effect before the file is complete.
    const uint64_t size = 16u << 20;
    const bool up = c.Direction == CopyDirection::ToXbox;
    // The source is the local side for an upload and the console's side for a download; the
    // partial copy is looked for on the opposite side.
    WritePatternFile(up ? Local / "games/Big/big.bin" : Remote("Big/big.bin"), size);
    WritePatternFile(up ? Local / "games/Next/n.bin" : Remote("Next/n.bin"), 10);
    // A download needs this folder as its target, and nothing else has made it in that case.
    MakeFolders(Local / "games");
    const std::string xbox = Console.RemotePath("Games");
    CopyPlan plan;
    plan.Games.push_back(PlanGame(c.Direction, "Big", Local / "games", xbox, size));
    plan.Games.push_back(PlanGame(c.Direction, "Next", Local / "games", xbox, 10));

    std::stop_source stop;
    RecordingObserver observer;
    // Called from inside RunCopyJob by the observer. Later calls request the stop again, which has
    // no effect after the first.
    observer.OnBytes = [&](const CopyObserver::Progress& progress) {
        if (progress.FileBytes >= (1u << 20))
            stop.request_stop();
    };
    const CopyReport report = RunCopyJob(plan, *Ftp, observer, stop.get_token());

    EXPECT_TRUE(report.Stopped) << c.What;
    EXPECT_FALSE(report.AllArrived());
    // One end only: big.bin was given up and n.bin never started. The ASSERT also guards Ends[0].
    ASSERT_EQ(observer.Ends.size(), 1u) << c.What;
    EXPECT_EQ(observer.Ends[0].Outcome, FileOutcome::Stopped);
    EXPECT_LT(observer.Ends[0].Bytes, size);
    EXPECT_EQ(std::count(observer.Events.begin(), observer.Events.end(), "game 1 Next"), 0) << c.What;
    EXPECT_EQ(observer.Events.back(), "job end stopped");
    // A stop the user asked for is no problem to report. The streamed text is evaluated only on
    // failure, when the list has a front element.
    EXPECT_TRUE(report.Problems.empty()) << report.Problems.front().Text;
    const std::string partial = up ? Remote("Big/big.bin") : Local / "games/Big/big.bin";
    EXPECT_FALSE(PathExists(partial)) << c.What << ": the partial file was left";
    EXPECT_FALSE(PathExists(up ? Remote("Next") : Local / "games/Next")) << c.What;

    EXPECT_EQ(Console.Commands().back(), "QUIT") << c.What;
    // Connect is refused while a client is busy, so success here shows that the stopped job let go
    // of it.
    EXPECT_TRUE(Ftp->Connect()) << c.What;
    Ftp->Disconnect();
}

// What becomes part of the test's name, so it may hold only letters, digits and underscores, and
// must differ between cases.
INSTANTIATE_TEST_SUITE_P(Directions, StopJob,
                         ::testing::Values(StopCase{"upload", CopyDirection::ToXbox},
                                           StopCase{"download", CopyDirection::FromXbox}),
                         [](const auto& info) { return std::string(info.param.What); });

// A plan may name a game that came from a hostile listing: such a name is
// never joined to a path, on either side.
TEST_F(CopyJob, AGameWhoseNameCannotNameAFolderIsSkippedAndReported)
{
    WritePatternFile(Remote("Harbor/default.xbe"), 300);
    MakeFolders(Local / "games");
    CopyPlan plan;
    // The two bad names come first, so Harbor arriving shows that the job carries on after a
    // skipped game.
    for (const std::string name : {"../escape", "a/b", "Harbor"})
        plan.Games.push_back(PlanGame(CopyDirection::FromXbox, name, Local / "games", Console.RemotePath("Games"), 1));
    RecordingObserver observer;
    const CopyReport report = RunCopyJob(plan, *Ftp, observer);
    ASSERT_EQ(report.Problems.size(), 2u);
    EXPECT_EQ(report.Problems[0].Text, "Skipped a game with a name that cannot name a folder: ../escape");
    // Skipped games keep their place in the report, so Games[2] is still Harbor.
    EXPECT_FALSE(report.Games[0].Complete);
    EXPECT_TRUE(report.Games[2].Complete);
    EXPECT_TRUE(PathExists(Local / "games/Harbor/default.xbe"));
    std::vector<std::string> entries;
    // Walks the whole temporary folder, not just games: "../escape" joined to games would land one
    // level up and show as "escape". The entries are sorted because directory order is not fixed.
    for (const auto& entry : fs::recursive_directory_iterator(Local.Path()))
        entries.push_back(fs::relative(entry.path(), Local.Path()).string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"games", "games/Harbor", "games/Harbor/default.xbe"}));
}

TEST_F(CopyJob, AClientThatIsBusyCopiesNothing)
{
    WritePatternFile(Local / "games/Harbor/default.xbe", 300);
    CopyPlan plan;
    plan.Games.push_back(PlanGame(CopyDirection::ToXbox, "Harbor", Local / "games", Console.RemotePath("Games"), 300));
    // Makes the client busy before the job starts. The job then gets no connection of its own and
    // leaves the test's connection open, which is why the test ends it itself.
    ASSERT_TRUE(Ftp->Connect());
    RecordingObserver observer;
    const CopyReport report = RunCopyJob(plan, *Ftp, observer);
    EXPECT_FALSE(report.Connected);
    // JobStarted is never called without a connection; JobFinished still is, so an observer can
    // rely on seeing the end.
    EXPECT_EQ(observer.Events, std::vector<std::string>{"job end unconnected"});
    EXPECT_FALSE(PathExists(Remote("Harbor")));
    Ftp->Disconnect();
}

} // namespace
