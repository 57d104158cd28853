// Copy jobs whose link breaks: they reconnect, complete the game and check
// what arrived, on the stand-in consoles and Debian's servers behind a proxy
// that breaks the link on purpose; games already at the destination; the
// check of what arrived.

#include "CopyJobSupport.h"
#include "CompressedWriter.h"   // tests/xiso
#include "ImageWriter.h"   // tests/xiso

#include "copyjob/JobSummary.h"

#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/TempFolder.h"
#include "tests/harness/TestTimeouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Link = FaultProxyOptions::Link;

// Together the files make 1500000 bytes, and the tests place their breaks by these sizes: one
// after 300000 or 700000 bytes falls inside this file as long as it goes first.
constexpr uint64_t IntroBytes = 1200000;   // media/intro.wmv, sent first
constexpr uint64_t XbeBytes = 300000;      // default.xbe

// Answers the questions as told and counts the waits.
class AnsweringObserver : public RecordingObserver {
public:
    // Skip and Cancel are the answers that copy nothing, so a question a test did not expect shows
    // up as a game that did not arrive.
    ExistingGameAnswer Existing = ExistingGameAnswer::Skip;
    bool ForRest = false;
    std::vector<std::size_t> Later;  // laterGames of each question
    PreflightAnswer Preflight = PreflightAnswer::Cancel;
    // Holds the questions of both kinds, about games already there and about the check before an
    // upload, in the order they were asked.
    std::vector<std::string> Questions;
    std::vector<ReconnectWait> Waits;
    // Runs inside Reconnecting, before the job starts to wait, so a test can take the server away
    // or ask for a stop at just that moment.
    std::function<void()> OnWait;
    std::function<void(const FileEnd&)> OnFileEnd;

    void FileFinished(const FileEnd& file) override
    {
        // The base class records the file first, so its record is complete before the hook changes
        // anything on the server.
        RecordingObserver::FileFinished(file);
        if (OnFileEnd)
            OnFileEnd(file);
    }

    ExistingGameReply GameExists(const PlannedGame&, const std::string& question, std::size_t later) override
    {
        Questions.push_back(question);
        Later.push_back(later);
        return ExistingGameReply(Existing, ForRest);
    }
    PreflightAnswer PreflightFound(const std::vector<PreflightFinding>&, const std::string& question) override
    {
        Questions.push_back(question);
        return Preflight;
    }
    void Reconnecting(const ReconnectWait& wait) override
    {
        // Recorded before the hook runs, so the wait counts even when the hook ends the job.
        Waits.push_back(wait);
        if (OnWait)
            OnWait();
    }
};

// Compares whole lines, so "REST 100000" does not count "REST 1000000", and a command with a
// different file name is left out.
std::size_t CountOf(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Counts by the beginning of the line. Callers pass the space after the command too, as in "STOR
// ", so that a longer word with the same start does not match.
std::size_t CountStarting(const std::vector<std::string>& lines, const std::string& start)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

// One row of DroppedLink: a server, a direction, the connection that breaks and the commands the
// proxy refuses on the way.
struct DropCase {
    // Becomes the test's name once its other characters are replaced, so two rows must still
    // differ in letters or digits.
    const char* What;
    const char* Server;
    CopyDirection Direction;
    // Which of FTP's two connections the proxy breaks: the one for commands or the one that
    // carries a file's bytes. The test expects a reconnect only for the first.
    Link Drop;
    bool RefuseRest;
    bool RefuseSize;
};

const DropCase DropCases[] = {
    {"standin up, data", "standin", CopyDirection::ToXbox, Link::Data, false, false},
    {"standin down, control", "standin", CopyDirection::FromXbox, Link::Control, false, false},
    {"console-a up, control", "console-a", CopyDirection::ToXbox, Link::Control, false, false},
    {"console-a down, data", "console-a", CopyDirection::FromXbox, Link::Data, false, false},
    // Console B takes REST and writes the upload from byte 0 all the same.
    {"console-b up, control", "console-b", CopyDirection::ToXbox, Link::Control, false, false},
    {"console-b down, control", "console-b", CopyDirection::FromXbox, Link::Control, false, false},
    {"proftpd up, control", "proftpd", CopyDirection::ToXbox, Link::Control, false, false},
    {"proftpd down, data", "proftpd", CopyDirection::FromXbox, Link::Data, false, false},
    {"proftpd up, REST refused", "proftpd", CopyDirection::ToXbox, Link::Control, true, false},
    {"proftpd down, REST refused", "proftpd", CopyDirection::FromXbox, Link::Data, true, false},
    {"proftpd up, SIZE refused", "proftpd", CopyDirection::ToXbox, Link::Data, false, true},
    {"vsftpd down, control", "vsftpd", CopyDirection::FromXbox, Link::Control, false, false},
};

class DroppedLink : public ::testing::TestWithParam<DropCase> {};

// Two breaks: one inside intro.wmv, one after it arrived, inside default.xbe.
TEST_P(DroppedLink, TheJobReconnectsAndTheGameArrivesWholeAndChecked)
{
    const DropCase& c = GetParam();
    // The list gives both the waits and the number of attempts: three entries allow three. They
    // are kept to milliseconds so that the breaks cost the test little time.
    ScopedReconnectWaits waits({5ms, 20ms, 50ms});
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    std::unique_ptr<FtpTestServer> server = MakeFtpTestServer(c.Server);
    TempFolder local{"quaylift-resume"};
    // Root() is the server's folder on this machine's disk, for writing and comparing files
    // directly; RemotePath() is the same place as an FTP client has to name it.
    const std::string remoteGames = server->Root() + "/Games";
    MakeFolders(remoteGames);
    MakeFolders(local / "games");
    const bool upload = c.Direction == CopyDirection::ToXbox;
    // Source and target swap with the direction, so the rest of the test reads the same for both.
    // The game is written at the source alone, which is why no question about an existing game may
    // come up.
    const std::string source = upload ? local / "games/Harbor" : remoteGames + "/Harbor";
    const std::string target = upload ? remoteGames + "/Harbor" : local / "games/Harbor";
    WritePatternFile(source + "/media/intro.wmv", IntroBytes);
    WritePatternFile(source + "/default.xbe", XbeBytes);

    FaultProxyOptions faults;
    // Worked through for a server that resumes: the first break leaves 700000 of intro.wmv's
    // 1200000 bytes, the other 500000 follow on the new link, and the next 200000 bring the second
    // break inside default.xbe, which has 300000.
    faults.DropAfter = 700000;
    faults.Drops = 2;
    faults.Drop = c.Drop;
    faults.RefuseRest = c.RefuseRest;
    faults.RefuseSize = c.RefuseSize;
    // The client is given the proxy's address, not the server's, so its commands and data pass
    // through here. The proxy is declared after the server it leads to and before the client, and
    // so goes away between them.
    FaultProxy proxy(*server, faults);
    XboxFtp ftp(XboxEndpoint{proxy.Address(), server->User(), server->Password(), server->RemotePath("Games")});

    CopyPlan plan;
    plan.Games.push_back(
        PlanGame(c.Direction, "Harbor", local / "games", server->RemotePath("Games"), IntroBytes + XbeBytes));
    AnsweringObserver observer;
    const CopyReport report = RunCopyJob(plan, ftp, observer);

    EXPECT_TRUE(report.AllArrived()) << ReportMessage(report);
    EXPECT_EQ(ReportMessage(report), "");
    ASSERT_EQ(report.Games.size(), 1u);
    EXPECT_TRUE(report.Games[0].Verified);
    // A broken control connection is made again; an upload whose data
    // connection broke passes for whole with the server, and the check
    // afterwards finds it short.
    if (c.Drop == Link::Control) {
        EXPECT_GE(report.Games[0].Reconnects, 1u);
    }
    // A reconnect is announced to the observer before it is made, so the report and the observer
    // have to agree on the number.
    EXPECT_EQ(report.Games[0].Reconnects, observer.Waits.size());
    EXPECT_TRUE(observer.Questions.empty());
    // Compared on disk, past the FTP server: a file resumed at the wrong offset could still have
    // the right length and differ only in its bytes.
    EXPECT_TRUE(SameFileContent(source + "/media/intro.wmv", target + "/media/intro.wmv"));
    EXPECT_TRUE(SameFileContent(source + "/default.xbe", target + "/default.xbe"));
    EXPECT_EQ(SummaryLine(report).rfind("Copied 1 game, ", 0), 0u) << SummaryLine(report);
    EXPECT_NE(SummaryLine(report).find(", verified"), std::string::npos) << SummaryLine(report);

    const std::vector<std::string> commands = proxy.Commands();
    // Where REST is refused a file cannot go on from its length, and console-a's rows are left out
    // as well; for these the comparison of the contents has to do.
    if (!c.RefuseRest && std::string(c.Server) != "console-a") {
        EXPECT_GE(CountStarting(commands, "REST "), 1u) << "the interrupted file went on from its length";
    }
}

// gtest takes only letters, digits and underscores in these names, and no name twice. "standin up,
// data" becomes "standin_up__data", with one underscore for the comma and one for the space.
INSTANTIATE_TEST_SUITE_P(Servers, DroppedLink, ::testing::ValuesIn(DropCases), [](const auto& info) {
    std::string name = info.param.What;
    // The cast to unsigned char in the loop is needed because isalnum is undefined for negative
    // values, which a plain char can have.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// An image's file whose upload broke goes on from the image's data at the
// length that arrived, not from the file's first byte.
TEST(DroppedImageLink, TheImageFileResumesAtItsOffsetInTheImage)
{
    ScopedReconnectWaits waits({5ms, 20ms, 50ms});
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    std::unique_ptr<FtpTestServer> server = MakeFtpTestServer("vsftpd");
    TempFolder local{"quaylift-resume"};
    MakeFolders(server->Root() + "/Games");
    MakeFolders(local / "games");
    // The two files get different patterns, so bytes taken from the wrong place in the image
    // cannot pass for the right ones.
    const std::vector<uint8_t> intro = xisotest::PatternBytes(IntroBytes, 7);
    const std::vector<uint8_t> xbe = xisotest::PatternBytes(XbeBytes, 8);
    xisotest::ImageWriter writer;
    writer.Build(xisotest::Node::Dir("", {xisotest::Node::File("default.xbe", xbe),
                                          xisotest::Node::Dir("media", {xisotest::Node::File("intro.wmv", intro)})}));
    // Without a saved image there is nothing to plan, so the test ends here instead of failing
    // later for a less obvious reason.
    ASSERT_TRUE(writer.Save(local / "games/Harbor.iso"));

    FaultProxyOptions faults;
    faults.DropAfter = 700000;
    // One break is enough here: at 700000 bytes it falls inside intro.wmv, whose data lies
    // somewhere within the image and not at its beginning.
    faults.Drops = 1;
    faults.Drop = Link::Control;
    FaultProxy proxy(*server, faults);
    XboxFtp ftp(XboxEndpoint{proxy.Address(), server->User(), server->Password(), server->RemotePath("Games")});
    CopyPlan plan;
    plan.Games.push_back(PlanGame(CopyDirection::ToXbox, "Harbor.iso", local / "games", server->RemotePath("Games"),
                                  IntroBytes + XbeBytes));
    AnsweringObserver observer;
    const CopyReport report = RunCopyJob(plan, ftp, observer);

    EXPECT_TRUE(report.AllArrived()) << ReportMessage(report);
    ASSERT_EQ(report.Games.size(), 1u);
    EXPECT_GE(report.Games[0].Reconnects, 1u);
    EXPECT_TRUE(report.Games[0].Verified);
    // Reads the whole file in binary. One that cannot be opened gives an empty vector, so a
    // missing file fails the comparison instead of throwing.
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The plan names Harbor.iso, and the files arrive unpacked under Harbor. They are compared
    // with the bytes the image was built from: had the upload gone on from the file's first byte,
    // everything after the break would differ.
    EXPECT_TRUE(bytesOf(server->Root() + "/Games/Harbor/media/intro.wmv") == intro);
    EXPECT_TRUE(bytesOf(server->Root() + "/Games/Harbor/default.xbe") == xbe);
    EXPECT_GE(CountStarting(proxy.Commands(), "REST "), 1u) << "the interrupted file went on from its length";
}

// The same for a set of compressed parts, planned by the set's name: the
// file that broke goes on from the length that arrived, read through the
// decoder from there, and the game is checked whole.
TEST(DroppedImageLink, ACompressedSetResumesAtItsOffsetAndIsChecked)
{
    // Write takes the image's bytes and a base path without suffix, writes the parts there and
    // returns their paths.
    struct Case {
        const char* Name;
        std::function<xisotest::WrittenForm(const std::vector<uint8_t>&, const std::string&)> Write;
    };
    // Part sizes are chosen so that the image, with at least 1500000 bytes of files before
    // compression, fills more than one part. 600000 is not a multiple of 2048, whereas the CCI
    // row's size is 300 times that.
    const Case cases[] = {
        {"CSO in parts, positions restarting",
         [](const auto& image, const auto& base) {
             xisotest::FormOptions options;
             options.PartBytes = 600000;
             return xisotest::WriteCso(image, base, options);
         }},
        {"CCI in parts",
         [](const auto& image, const auto& base) {
             xisotest::FormOptions options;
             options.PartBytes = 300 * 2048;
             return xisotest::WriteCci(image, base, options);
         }},
    };
    // Server, folders and proxy are made anew for each form, so the second Harbor does not meet
    // the first one at the destination and bring up a question.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScopedReconnectWaits waits({5ms, 20ms, 50ms});
        ScopedInternetTimeouts timeouts(PatientTimeouts());
        std::unique_ptr<FtpTestServer> server = MakeFtpTestServer("proftpd");
        TempFolder local{"quaylift-resume"};
        MakeFolders(server->Root() + "/Games");
        MakeFolders(local / "games");
        // Half noise, half text: raw blocks and compressed ones.
        std::vector<uint8_t> intro = xisotest::PatternBytes(IntroBytes / 2, 7);
        // Goes on until the file has its 1200000 bytes, the first 600000 being the pattern. The
        // text has 19 characters, so i % 19 leaves out the literal's closing zero. The break at
        // 700000 bytes thus falls in the compressible half.
        for (std::size_t i = 0; intro.size() < IntroBytes; ++i)
            intro.push_back(static_cast<uint8_t>("frame of the intro "[i % 19]));
        const std::vector<uint8_t> xbe = xisotest::PatternBytes(XbeBytes, 8);
        xisotest::ImageWriter writer;
        writer.Build(xisotest::Node::Dir("", {xisotest::Node::File("default.xbe", xbe),
                                              xisotest::Node::Dir("media", {xisotest::Node::File("intro.wmv", intro)})}));
        const xisotest::WrittenForm written = c.Write(writer.Bytes(), local / "games/Harbor");
        // With a single part the test would pass without having read across parts, so a set is
        // insisted on.
        ASSERT_GE(written.Parts.size(), 2u);

        FaultProxyOptions faults;
        faults.DropAfter = 700000;
        faults.Drops = 1;
        faults.Drop = Link::Control;
        FaultProxy proxy(*server, faults);
        XboxFtp ftp(XboxEndpoint{proxy.Address(), server->User(), server->Password(), server->RemotePath("Games")});
        // The path is the set's base name, and no file of exactly that name was written. The
        // planner has to find the parts, take the first as the source and name the destination
        // after the set.
        const PlanOutcome planned = PlanUpload(local / "games/Harbor", server->RemotePath("Games"), 0);
        ASSERT_TRUE(planned.Planned());
        EXPECT_EQ(planned.Game.Kind, GameKind::Image);
        EXPECT_EQ(planned.Game.Source, written.Parts.front());
        EXPECT_EQ(planned.Game.Destination, server->RemotePath("Games") + "/Harbor");
        CopyPlan plan;
        plan.Games.push_back(planned.Game);
        AnsweringObserver observer;
        const CopyReport report = RunCopyJob(plan, ftp, observer);

        EXPECT_TRUE(report.AllArrived()) << ReportMessage(report);
        ASSERT_EQ(report.Games.size(), 1u);
        EXPECT_GE(report.Games[0].Reconnects, 1u);
        EXPECT_TRUE(report.Games[0].Verified);
        // Read from the server's disk and held against the bytes from before compression, so an
        // error in the decoder's offset after the break shows as well as one in the upload's.
        EXPECT_TRUE(xisotest::ReadFileBytes(server->Root() + "/Games/Harbor/media/intro.wmv") == intro);
        EXPECT_TRUE(xisotest::ReadFileBytes(server->Root() + "/Games/Harbor/default.xbe") == xbe);
        EXPECT_GE(CountStarting(proxy.Commands(), "REST "), 1u) << "the interrupted file went on from its length";
    }
}

// The link breaks just as the check after the game begins (at the command
// that enters the game's folder to list it). A listing on the broken link
// would show the Xbox's side empty: an upload's every file missing, a
// download's source with nothing to compare. The job makes the link again
// and checks the game then.
TEST(DroppedLinkAtTheCheck, TheCheckIsMadeAgainOnANewLink)
{
    struct Row {
        CopyDirection Direction;
        int EnteringTheGame;  // the check's CWD into the game's folder is this one of the job
    };
    // An upload enters the game's folder to see whether it is there, then
    // for its files; a download three times (its subfolders, its files, then
    // to fetch them).
    const Row rows[] = {{CopyDirection::ToXbox, 3}, {CopyDirection::FromXbox, 4}};
    ScopedReconnectWaits waits({5ms, 20ms, 50ms});
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    for (const Row& row : rows) {
        const bool upload = row.Direction == CopyDirection::ToXbox;
        SCOPED_TRACE(upload ? "up" : "down");
        StandInConsole server(StandInOptions::ForConsole("a"));
        TempFolder local{"quaylift-resume"};
        MakeFolders(server.Root() + "/Games");
        MakeFolders(local / "games");
        const std::string source = upload ? local / "games/Harbor" : server.Root() + "/Games/Harbor";
        const std::string target = upload ? server.Root() + "/Games/Harbor" : local / "games/Harbor";
        // Small files will do, since this break is tied to a command and not to a number of bytes.
        WritePatternFile(source + "/media/intro.wmv", 9000);
        WritePatternFile(source + "/default.xbe", 3000);
        FaultProxyOptions faults;
        faults.DropAt = "CWD /Games/Harbor";
        faults.DropAtCount = row.EnteringTheGame;
        FaultProxy proxy(server, faults);
        XboxFtp ftp(XboxEndpoint{proxy.Address(), server.User(), server.Password(), server.RemotePath("Games")});
        CopyPlan plan;
        plan.Games.push_back(PlanGame(row.Direction, "Harbor", local / "games", server.RemotePath("Games"), 0));
        AnsweringObserver observer;
        const CopyReport report = RunCopyJob(plan, ftp, observer);

        EXPECT_TRUE(report.AllArrived()) << ReportMessage(report);
        EXPECT_EQ(ReportMessage(report), "");
        ASSERT_EQ(report.Games.size(), 1u);
        EXPECT_TRUE(report.Games[0].Verified);
        // Exactly one: the break itself. A second would mean that the check on the new link failed
        // too.
        EXPECT_EQ(report.Games[0].Reconnects, 1u);
        EXPECT_TRUE(SameFileContent(source + "/media/intro.wmv", target + "/media/intro.wmv"));
        EXPECT_TRUE(SameFileContent(source + "/default.xbe", target + "/default.xbe"));
        // On the new link: the check's listings, and nothing sent again.
        const std::vector<std::string> commands = proxy.Commands();
        // Searches from the end for the last login, which marks the start of the newest link. The
        // proxy's record shows the password as stars, so the line is the same for any server.
        const auto login = std::find(commands.rbegin(), commands.rend(), "PASS ***");
        // With no login on record the arithmetic below would have nothing to start from.
        ASSERT_NE(login, commands.rend());
        // login - rbegin() is the number of commands after that login, so the copy begins just
        // behind it. With ten commands and the last PASS at index 6 the difference is 3, and end()
        // - 3 is index 7.
        const std::vector<std::string> after(commands.end() - (login - commands.rbegin()), commands.end());
        // Two listings at least, one for the game's folder and one for media, as the check has to
        // look into both.
        EXPECT_GE(CountOf(after, "LIST"), 2u);
        EXPECT_EQ(CountStarting(after, upload ? "STOR " : "RETR "), 0u);
    }
}

// A download is whole only at its listed size, whatever the server's reply
// says (one cut short is gone on with), and a completion that comes before
// its data connection lists no empty folder and brings no empty file: the
// check after the game would otherwise pass on a game that is not there.
// Each fault strikes as told; the job completes the game and its check
// passes.
TEST(DownloadFaults, WhatTheServerConfirmsButDidNotArriveNeverPassesForAWholeGame)
{
    struct Row {
        const char* What;
        Misbehaviour Fault;
        const char* FaultPath;  // "" for every listing and file
        int FaultTimes;         // 0: every time
        // Two for the file cut short, which has to be asked for again to get its second half; one
        // for the late data, where waiting for the data connection is enough and a second request
        // would show that the file had been taken for short.
        std::size_t Downloads;  // RETR of default.xbe
    };
    const Row rows[] = {
        {"file short, then 226", Misbehaviour::RetrShort, "/E/Games/Harbor/default.xbe", 1, 2},
        {"every completion before its data connection", Misbehaviour::LateData, "", 0, 1},
    };
    ScopedReconnectWaits waits({5ms, 20ms, 50ms});
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.What);
        MisbehavingOptions options;
        options.Fault = row.Fault;
        options.FaultPath = row.FaultPath;
        options.FaultTimes = row.FaultTimes;
        // Half of default.xbe's 3000 bytes. Both limits are set for both rows, and the row's Fault
        // decides what the server does.
        options.CutBytes = 1500;
        options.LateMs = 50;
        MisbehavingServer server(options);
        TempFolder local{"quaylift-resume"};
        const std::string source = server.Root() + "/E/Games/Harbor";
        WritePatternFile(source + "/default.xbe", 3000);
        WritePatternFile(source + "/media/intro.wmv", 100);
        std::unique_ptr<XboxFtp> ftp = ClientFor(server, "E/Games");
        CopyPlan plan;
        plan.Games.push_back(PlanGame(CopyDirection::FromXbox, "Harbor", local.Path(), server.RemotePath("E/Games"), 0));
        AnsweringObserver observer;
        const CopyReport report = RunCopyJob(plan, *ftp, observer);

        EXPECT_TRUE(report.AllArrived()) << ReportMessage(report);
        ASSERT_EQ(report.Games.size(), 1u);
        EXPECT_TRUE(report.Games[0].Verified);
        EXPECT_TRUE(SameFileContent(source + "/default.xbe", local / "Harbor/default.xbe"));
        EXPECT_TRUE(SameFileContent(source + "/media/intro.wmv", local / "Harbor/media/intro.wmv"));
        // The client enters the folder first and asks for the bare name, so the line to count
        // carries no path.
        EXPECT_EQ(CountOf(server.Commands(), "RETR default.xbe"), row.Downloads);
    }
}

// Gives each test its own ProFTPD server and local folder, with short waits for three attempts.
// Tests put a proxy in between when they need a break or a record of the commands.
class CopyJobRecovery : public ::testing::Test {
protected:
    CopyJobRecovery()
    {
        MakeFolders(Server.Root() + "/Games");
        MakeFolders(Local / "games");
    }

    // Plans one game between the fixture's two folders. A test that needs a second game adds it to
    // the returned plan.
    CopyPlan Plan(CopyDirection direction, const std::string& name = "Harbor") const
    {
        CopyPlan plan;
        plan.Games.push_back(PlanGame(direction, name, Local / "games", Server.RemotePath("Games"), 0));
        return plan;
    }

    // The file's place on the server's disk, with which tests look at or change the Xbox's side
    // without the job noticing.
    std::string Remote(const std::string& relative) const { return Server.Root() + "/Games/" + relative; }

    // In force for the whole test. A test that needs other waits declares its own in its body, and
    // these come back when that one ends.
    ScopedReconnectWaits Waits{{5ms, 20ms, 50ms}};
    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    ProftpdServer Server;
    TempFolder Local{"quaylift-recovery"};
};

// Once the attempts are used up, the job ends with its report; the wait of
// each attempt was told first.
TEST_F(CopyJobRecovery, AServerThatStaysAwayEndsTheJobAfterThreeAttempts)
{
    WritePatternFile(Local / "games/Harbor/media/intro.wmv", IntroBytes);
    WritePatternFile(Local / "games/Harbor/default.xbe", XbeBytes);
    // Held by pointer so that the observer can destroy it in the middle of the job. The options
    // are, in order, a break after 300000 bytes, one break, and the control connection.
    auto proxy = std::make_unique<FaultProxy>(Server, FaultProxyOptions{300000, 1, Link::Control});
    XboxFtp ftp(XboxEndpoint{proxy->Address(), Server.User(), Server.Password(), Server.RemotePath("Games")});
    AnsweringObserver observer;
    // Called again for the second and third wait, when the pointer is already empty and reset()
    // does nothing. From the first call on nothing answers at the address the client was given.
    observer.OnWait = [&] { proxy.reset(); };  // the server is gone for good
    const CopyReport report = RunCopyJob(Plan(CopyDirection::ToXbox), ftp, observer);

    // Has to stop the test if it fails, because the lines below reach for the waits by index.
    ASSERT_EQ(observer.Waits.size(), 3u);
    EXPECT_EQ(observer.Waits[0].Wait, 5ms);
    EXPECT_EQ(observer.Waits[2].Wait, 50ms);
    // Attempts count from 1, so the wait at index 1 belongs to attempt 2 and is the 20 ms one,
    // shown to the user as 0.02 s.
    EXPECT_EQ(observer.Waits[1].Attempt, 2u);
    EXPECT_EQ(ReconnectText(observer.Waits[1]).find("The link to the Xbox dropped"), 0u);
    EXPECT_NE(ReconnectText(observer.Waits[1]).find("trying again in 0.02 s (attempt 2 of 3)"), std::string::npos)
        << ReconnectText(observer.Waits[1]);
    // Lost is set when the job gave the link up for good. Breaks that were mended leave it empty.
    ASSERT_TRUE(report.Lost.has_value());
    EXPECT_FALSE(report.AllArrived());
    EXPECT_NE(ReportMessage(report).find("Copying Harbor: the connection to the Xbox was lost"), std::string::npos)
        << ReportMessage(report);
    EXPECT_EQ(SummaryLine(report).rfind("Copied 0 of 1 game", 0), 0u) << SummaryLine(report);
}

// A stop request ends a wait at once, even a long one.
TEST_F(CopyJobRecovery, AStopEndsTheWaitBeforeReconnecting)
{
    // Replaces the fixture's waits by a single one of ten minutes, so a stop that did not cut the
    // wait short would hold the test up unmistakably.
    ScopedReconnectWaits longWait({600s});
    WritePatternFile(Local / "games/Harbor/media/intro.wmv", IntroBytes);
    FaultProxy proxy(Server, FaultProxyOptions{300000, 1, Link::Control});
    XboxFtp ftp(XboxEndpoint{proxy.Address(), Server.User(), Server.Password(), Server.RemotePath("Games")});
    std::stop_source stop;
    AnsweringObserver observer;
    // Asked for from inside the callback, before the wait begins, so the wait has to notice a
    // request that is already there and not just one that comes later.
    observer.OnWait = [&] { stop.request_stop(); };
    const CopyReport report = RunCopyJob(Plan(CopyDirection::ToXbox), ftp, observer, stop.get_token());
    // The wait was announced, but no further attempt followed the stop.
    EXPECT_EQ(observer.Waits.size(), 1u);
    EXPECT_TRUE(report.Stopped);
    EXPECT_EQ(SummaryLine(report).rfind("Stopped: Copied 0 of 1 game", 0), 0u) << SummaryLine(report);
}

// A game partly at the destination, both ways: CopyMissing sends only what
// is missing or cut short; Skip leaves it as it is.
TEST_F(CopyJobRecovery, AGameAlreadyThereIsCompletedOrSkippedAsAnswered)
{
    struct Row {
        CopyDirection Direction;
        CopyObserver::ExistingGameAnswer Answer;
        const char* Question;
        const char* Problem;  // "" for none
    };
    const Row rows[] = {
        {CopyDirection::ToXbox, CopyObserver::ExistingGameAnswer::CopyMissing,
         "Harbor is already on the Xbox. Copy only what is missing or differs in size?", ""},
        {CopyDirection::ToXbox, CopyObserver::ExistingGameAnswer::Skip,
         "Harbor is already on the Xbox. Copy only what is missing or differs in size?",
         "Skipped Harbor: it is already on the Xbox"},
        {CopyDirection::FromXbox, CopyObserver::ExistingGameAnswer::CopyMissing,
         "Harbor is already on this PC. Copy only what is missing or differs in size?", ""},
        {CopyDirection::FromXbox, CopyObserver::ExistingGameAnswer::Skip,
         "Harbor is already on this PC. Copy only what is missing or differs in size?",
         "Skipped Harbor: it is already on this PC"},
    };
    for (const Row& row : rows) {
        const bool upload = row.Direction == CopyDirection::ToXbox;
        SCOPED_TRACE(std::string(upload ? "up, " : "down, ") + (row.Problem[0] ? "skip" : "complete"));
        // The rows share the fixture's server and folder, so both sides are cleared first;
        // otherwise a row would find the files of the one before.
        fs::remove_all(Local / "games/Harbor");
        fs::remove_all(Remote("Harbor"));
        const std::string source = upload ? Local / "games/Harbor" : Remote("Harbor");
        const std::string target = upload ? Remote("Harbor") : Local / "games/Harbor";
        WritePatternFile(source + "/media/intro.wmv", IntroBytes);
        WritePatternFile(source + "/default.xbe", XbeBytes);
        WritePatternFile(source + "/media/extra.bin", 5000);
        // What an interrupted copy left: intro.wmv whole, default.xbe cut.
        fs::create_directories(target + "/media");
        // Three states at the destination: intro.wmv whole, default.xbe with 100000 of its 300000
        // bytes, and extra.bin not there at all.
        fs::copy_file(source + "/media/intro.wmv", target + "/media/intro.wmv");
        // These bytes have to equal the beginning of the source's file. The job adds the remaining
        // 200000 behind them, and the comparison of the whole file would fail on any other start.
        WritePatternFile(target + "/default.xbe", 100000);

        // No fault is set here; the proxy is in place for its record of the commands.
        FaultProxy proxy(Server, FaultProxyOptions{});
        XboxFtp ftp(XboxEndpoint{proxy.Address(), Server.User(), Server.Password(), Server.RemotePath("Games")});
        AnsweringObserver observer;
        observer.Existing = row.Answer;
        const CopyReport report = RunCopyJob(Plan(row.Direction), ftp, observer);

        // Comparing the whole list checks the wording and also that the question was asked just
        // once.
        EXPECT_EQ(observer.Questions, std::vector<std::string>{row.Question});
        const std::vector<std::string> commands = proxy.Commands();
        // The command that moves a file in this direction, so the same counts serve uploads and
        // downloads.
        const std::string send = upload ? "STOR " : "RETR ";
        ASSERT_EQ(report.Games.size(), 1u);
        if (row.Problem[0] == '\0') {
            EXPECT_TRUE(report.AllArrived()) << ReportMessage(report);
            EXPECT_TRUE(report.Games[0].Verified);
            EXPECT_TRUE(report.Games[0].Completed);
            EXPECT_TRUE(SameFileContent(source + "/default.xbe", target + "/default.xbe"));
            EXPECT_TRUE(SameFileContent(source + "/media/extra.bin", target + "/media/extra.bin"));
            EXPECT_EQ(CountOf(commands, send + "intro.wmv"), 0u) << "a whole file is not sent again";
            EXPECT_EQ(CountOf(commands, "REST 100000"), 1u) << "the cut file goes on from its length";
        } else {
            // A skipped game must leave the destination as it was: the cut file keeps its 100000
            // bytes, extra.bin stays away and no transfer command is sent.
            EXPECT_TRUE(report.Games[0].Skipped);
            EXPECT_NE(ReportMessage(report).find(row.Problem), std::string::npos) << ReportMessage(report);
            EXPECT_EQ(fs::file_size(target + "/default.xbe"), 100000u);
            EXPECT_FALSE(fs::exists(target + "/media/extra.bin"));
            EXPECT_EQ(CountStarting(commands, send), 0u);
            EXPECT_EQ(SummaryLine(report).rfind("Copied 0 of 1 game", 0), 0u) << SummaryLine(report);
            EXPECT_NE(SummaryLine(report).find("; 1 skipped"), std::string::npos) << SummaryLine(report);
        }
    }
}

// The check after a game lists what arrived: a file changed on the server
// while the job ran is named, and so is one that went missing.
TEST_F(CopyJobRecovery, TheCheckNamesFilesChangedOrRemovedOnTheServerMidJob)
{
    // With no second attempt the check's findings stand (with one, the job
    // completes what it found short: the next test).
    ScopedReconnectWaits noSecondAttempt({});
    WritePatternFile(Local / "games/Harbor/media/intro.wmv", 9000);
    WritePatternFile(Local / "games/Harbor/media/outro.wmv", 700);
    WritePatternFile(Local / "games/Harbor/default.xbe", 300);
    WritePatternFile(Local / "games/Dock/default.xbe", 400);
    XboxFtp ftp(XboxEndpoint{Server.Address(), Server.User(), Server.Password(), Server.RemotePath("Games")});
    CopyPlan plan = Plan(CopyDirection::ToXbox);
    // A second game, to show that findings in the first neither stop the job nor spoil the next
    // game's check.
    plan.Games.push_back(PlanGame(CopyDirection::ToXbox, "Dock", Local / "games", Server.RemotePath("Games"), 0));
    AnsweringObserver observer;
    // Dock has a default.xbe of its own, so the hook's condition comes true twice. The flag keeps
    // the change to the first time, when Harbor's files have just arrived.
    bool changed = false;
    observer.OnFileEnd = [&](const CopyObserver::FileEnd& end) {
        // Once default.xbe (the last file) is there, the server's copy of
        // intro.wmv is cut and outro.wmv taken away.
        if (!changed && end.File.Path == "default.xbe") {
            fs::resize_file(Remote("Harbor/media/intro.wmv"), 4500);
            fs::remove(Remote("Harbor/media/outro.wmv"));
            changed = true;
        }
    };
    const CopyReport report = RunCopyJob(plan, ftp, observer);

    // If the hook did not run, nothing was tampered with and the expectations below would say
    // nothing about the check.
    ASSERT_TRUE(changed);
    ASSERT_EQ(report.Games.size(), 2u);
    EXPECT_FALSE(report.Games[0].Verified);
    EXPECT_FALSE(report.Games[0].Complete);
    EXPECT_TRUE(report.Games[1].Verified);
    const std::string message = ReportMessage(report);
    EXPECT_NE(message.find("Checking Harbor: file media/intro.wmv has 4500 bytes on the Xbox instead of 9000"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("Checking Harbor: file media/outro.wmv is missing on the Xbox"), std::string::npos)
        << message;
    // The good game stays out of the message, which names only what needs attention.
    EXPECT_EQ(message.find("Dock"), std::string::npos) << message;
    EXPECT_EQ(SummaryLine(report).rfind("Copied 1 of 2 games", 0), 0u) << SummaryLine(report);
    // The summary counts Dock as copied and verified and Harbor as incomplete in the same line.
    EXPECT_NE(SummaryLine(report).find(", verified; 1 incomplete"), std::string::npos) << SummaryLine(report);
}

// What the check finds missing or short is sent again while attempts are
// left, and checked once more.
TEST_F(CopyJobRecovery, WhatTheCheckFindsIsCompletedWhileAttemptsAreLeft)
{
    // The same files and the same damage as in the test before, but with the fixture's three
    // attempts in force.
    WritePatternFile(Local / "games/Harbor/media/intro.wmv", 9000);
    WritePatternFile(Local / "games/Harbor/media/outro.wmv", 700);
    WritePatternFile(Local / "games/Harbor/default.xbe", 300);
    FaultProxy proxy(Server, FaultProxyOptions{});
    XboxFtp ftp(XboxEndpoint{proxy.Address(), Server.User(), Server.Password(), Server.RemotePath("Games")});
    AnsweringObserver observer;
    bool changed = false;
    observer.OnFileEnd = [&](const CopyObserver::FileEnd& end) {
        // The flag makes the damage happen once. Done again after a later attempt, it would undo
        // the repair, and the check could not pass.
        if (!changed && end.File.Path == "default.xbe") {
            fs::resize_file(Remote("Harbor/media/intro.wmv"), 4500);
            fs::remove(Remote("Harbor/media/outro.wmv"));
            changed = true;
        }
    };
    const CopyReport report = RunCopyJob(Plan(CopyDirection::ToXbox), ftp, observer);
    ASSERT_TRUE(changed);
    EXPECT_TRUE(report.AllArrived()) << ReportMessage(report);
    EXPECT_TRUE(report.Games[0].Verified);
    EXPECT_TRUE(SameFileContent(Local / "games/Harbor/media/intro.wmv", Remote("Harbor/media/intro.wmv")));
    EXPECT_TRUE(SameFileContent(Local / "games/Harbor/media/outro.wmv", Remote("Harbor/media/outro.wmv")));
    const std::vector<std::string> commands = proxy.Commands();
    EXPECT_EQ(CountOf(commands, "STOR default.xbe"), 1u) << "what was whole is not sent again";
    // Once in the copy itself and once after the check found it gone. intro.wmv is judged by its
    // content above, and default.xbe, untouched, by its single STOR.
    EXPECT_EQ(CountOf(commands, "STOR outro.wmv"), 2u);
}

// The check before an upload: what it finds is asked once; Cancel sends
// nothing at all, Copy anyway sends everything as it is named.
TEST_F(CopyJobRecovery, WhatTheCheckBeforeAnUploadFindsIsAskedOnce)
{
    // One character over the limit of 42, the shortest name that has to be reported.
    const std::string longName(43, 'n');
    WritePatternFile(Local / "games/Harbor/default.xbe", 300);
    WritePatternFile(Local / "games/Harbor/" + longName, 10);
    WritePatternFile(Local / "games/Harbor/a:b.txt", 10);
    // Both answers are tried on the same files. Each round gets a new proxy, so its record of
    // commands starts empty.
    for (auto answer : {CopyObserver::PreflightAnswer::Cancel, CopyObserver::PreflightAnswer::CopyAnyway}) {
        fs::remove_all(Remote("Harbor"));
        FaultProxy proxy(Server, FaultProxyOptions{});
        XboxFtp ftp(XboxEndpoint{proxy.Address(), Server.User(), Server.Password(), Server.RemotePath("Games")});
        AnsweringObserver observer;
        observer.Preflight = answer;
        CopyJobOptions options;
        // The three files have 300 + 10 + 10 = 320 bytes, more than the 100 said to be free, so
        // the space is a third finding next to the two names.
        options.XboxFreeBytes = 100;
        const CopyReport report = RunCopyJob(Plan(CopyDirection::ToXbox), ftp, observer, {}, options);

        // Three findings, one question: they are gathered and put to the user together.
        ASSERT_EQ(observer.Questions.size(), 1u);
        const std::string& question = observer.Questions[0];
        EXPECT_EQ(question.rfind("The Xbox's disk may not take all of this copy:\n", 0), 0u) << question;
        EXPECT_NE(question.find("Name longer than 42 characters (43): Harbor: " + longName), std::string::npos);
        EXPECT_NE(question.find("Name with characters the Xbox's disk cannot store: Harbor: a:b.txt"),
                  std::string::npos);
        EXPECT_NE(question.find("The copy needs 320 bytes; the Xbox has 100 bytes free"), std::string::npos)
            << question;
        // The ending is 13 characters long, counting the line break. A question shorter than that
        // would make substr throw.
        EXPECT_EQ(question.substr(question.size() - 13), "\nCopy anyway?");
        if (answer == CopyObserver::PreflightAnswer::Cancel) {
            EXPECT_TRUE(report.Cancelled);
            // The check runs before the job connects, so after Cancel there is not even a login on
            // the proxy's record.
            EXPECT_FALSE(report.Connected);
            EXPECT_TRUE(proxy.Commands().empty()) << "nothing reached the server";
            EXPECT_FALSE(fs::exists(Remote("Harbor")));
            EXPECT_EQ(SummaryLine(report), "Nothing was copied: the copy was cancelled before it began");
        } else {
            // The free space was only a number in the options, and the test server's disk takes
            // both names, so the copy goes through and can be checked whole.
            EXPECT_TRUE(report.AllArrived()) << ReportMessage(report);
            EXPECT_TRUE(SameFileContent(Local / "games/Harbor/a:b.txt", Remote("Harbor/a:b.txt")));
            EXPECT_TRUE(fs::exists(Remote("Harbor/" + longName)));
        }
    }
}

} // namespace
