// What the check before an upload makes of who a game is: a game on the Xbox
// already under another folder name is named, and a game whose folder name
// does not fit is offered a name made from its title, which the copy then
// arrives under. Real servers, default.xbe files from the tests' writer.

#include "CopyJobSupport.h"

#include "ImageWriter.h"   // tests/xiso
#include "XbeWriter.h"     // tests/xbe
#include "copyjob/Preflight.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/TempFolder.h"
#include "tests/harness/TestTimeouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Xbe(const std::u16string& title, uint32_t titleId, uint32_t disc = 1, uint32_t version = 1)
{
    xbetest::XbeSpec spec;
    spec.certificate.titleId = titleId;
    spec.certificate.titleName = title;
    spec.certificate.discNumber = disc;
    spec.certificate.version = version;
    return xbetest::WriteXbe(spec).bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Keeps what the check found and answers as told.
class AnsweringObserver : public RecordingObserver {
public:
    explicit AnsweringObserver(PreflightAnswer answer = PreflightAnswer::Cancel) : Answer(answer) {}
    PreflightAnswer PreflightFound(const std::vector<PreflightFinding>& findings, const std::string& question) override
    {
        Findings = findings;
        Questions.push_back(question);
        return Answer;
    }
    ExistingGameReply GameExists(const PlannedGame& game, const std::string& question, std::size_t) override
    {
        Existing.push_back(question);
        (void)game;
        return ExistingGameAnswer::CopyMissing;
    }

    PreflightAnswer Answer;
    std::vector<PreflightFinding> Findings;
    std::vector<std::string> Questions;
    std::vector<std::string> Existing;
};

class IdentityUse : public ::testing::Test {
protected:
    IdentityUse() { MakeFolders(Console.Root() + "/Games"); }

    std::string OnXbox(const std::string& relative) const { return Console.Root() + "/Games/" + relative; }
    std::string Here(const std::string& relative) const { return Local / ("games/" + relative); }

    // Who the games on the console are, as a front end hands them in.
    std::vector<XboxGameIdentity> XboxIdentities()
    {
        XboxFtp reader(Ftp->Endpoint());
        EXPECT_TRUE(reader.Connect());
        std::vector<XboxGameIdentity> identities = ReadXboxGameIdentities(reader);
        reader.Disconnect();
        return identities;
    }

    CopyReport Upload(const std::string& name, CopyObserver& observer, CopyJobOptions options = {})
    {
        CopyPlan plan;
        plan.Games.push_back(PlanGame(CopyDirection::ToXbox, name, Local / "games", Console.RemotePath("Games"), 0));
        return RunCopyJob(plan, *Ftp, observer, {}, options);
    }

    bool Stored() const
    {
        for (const std::string& command : Console.Commands())
            if (command.rfind("STOR", 0) == 0 || command.rfind("MKD", 0) == 0)
                return true;
        return false;
    }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    StandInConsole Console;
    TempFolder Local{"quaylift-iduse"};
    std::unique_ptr<XboxFtp> Ftp = ClientFor(Console);
};

// The Xbox holds "Harbor Two": MS-004, disc 1, version 2. A local "Harbor"
// is named when title ID, disc and version all agree and the folder differs.
TEST_F(IdentityUse, AGameOnTheXboxUnderAnotherFolderNameIsNamedBeforeTheCopy)
{
    WriteBytes(OnXbox("Harbor Two/default.xbe"), Xbe(u"Harbor", 0x4D530004, 1, 2));
    WriteBytes(OnXbox("Homebrew/default.xbe"), Xbe(u"Tool", 0, 1, 1));
    struct Case {
        const char* What;
        std::string Folder;        // the local game
        std::vector<uint8_t> Xbe;  // its default.xbe; empty: none
        std::string Expected;      // the finding's text; "": no question
    };
    const std::vector<Case> cases = {
        {"the same game", "Harbor", Xbe(u"Harbor", 0x4D530004, 1, 2),
         "Harbor (MS-004, disc 1) is already on the Xbox as Harbor Two"},
        {"another disc", "Harbor", Xbe(u"Harbor", 0x4D530004, 2, 2), ""},
        {"another version", "Harbor", Xbe(u"Harbor", 0x4D530004, 1, 3), ""},
        {"another title ID", "Harbor", Xbe(u"Harbor", 0x4D530005, 1, 2), ""},
        {"a title ID of 0 names no game", "Tool", Xbe(u"Tool", 0, 1, 1), ""},
        {"no default.xbe", "Harbor", {}, ""},
        {"a broken default.xbe", "Harbor", {'X', 'B', 'E', 'H', 0, 0}, ""},
    };
    const std::vector<XboxGameIdentity> identities = XboxIdentities();
    ASSERT_EQ(identities.size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(Local / "games");
        WritePatternFile(Here(c.Folder + "/media/intro.wmv"), 500);
        if (!c.Xbe.empty())
            WriteBytes(Here(c.Folder + "/default.xbe"), c.Xbe);
        AnsweringObserver observer(CopyObserver::PreflightAnswer::Cancel);
        CopyJobOptions options;
        options.XboxIdentities = identities;
        const CopyReport report = Upload(c.Folder, observer, options);
        if (c.Expected.empty()) {
            EXPECT_TRUE(observer.Questions.empty());
            EXPECT_TRUE(report.AllArrived()) << ReportMessage(report);
            continue;
        }
        ASSERT_EQ(observer.Findings.size(), 1u);
        EXPECT_EQ(observer.Findings[0].Kind, PreflightKind::AlreadyAs);
        EXPECT_EQ(observer.Findings[0].Other, "Harbor Two");
        EXPECT_EQ(observer.Findings[0].Text, c.Expected);
        EXPECT_NE(observer.Questions[0].find("\n" + c.Expected + "\nCopy anyway?"), std::string::npos);
        EXPECT_TRUE(report.Cancelled);
        EXPECT_FALSE(Stored());
    }
}

// The same game under its own folder name is the question of a game already
// there, not this one.
TEST_F(IdentityUse, TheSameGameUnderTheSameFolderIsTheExistingGameQuestion)
{
    WriteBytes(OnXbox("Harbor/default.xbe"), Xbe(u"Harbor", 0x4D530004));
    WriteBytes(Here("Harbor/default.xbe"), Xbe(u"Harbor", 0x4D530004));
    AnsweringObserver observer;
    CopyJobOptions options;
    options.XboxIdentities = XboxIdentities();
    ASSERT_EQ(options.XboxIdentities.size(), 1u);
    const CopyReport report = Upload("Harbor", observer, options);
    EXPECT_TRUE(observer.Questions.empty());
    EXPECT_EQ(observer.Existing.size(), 1u);
    EXPECT_TRUE(report.AllArrived()) << ReportMessage(report);
}

// A folder name that does not fit: offered the fitted title; each answer
// lands where it says, and nothing below the game is renamed.
TEST_F(IdentityUse, AFolderNameThatDoesNotFitIsOfferedItsFittedTitle)
{
    using Answer = CopyObserver::PreflightAnswer;
    const std::string longName = "Harbor - The Complete Voyage Edition (Europe, Rev 2)";  // 52
    struct Case {
        const char* What;
        std::string Folder;
        std::u16string Title;   // empty: no default.xbe
        Answer Given;
        bool FitNames;
        std::string Offered;    // "": no question
        std::string Arrives;    // the folder on the Xbox; "": nothing sent
    };
    const std::vector<Case> cases = {
        {"the fitted names taken", longName, u"Harbor: Complete Voyage", Answer::CopyFitted, false,
         "Harbor_ Complete Voyage", "Harbor_ Complete Voyage"},
        {"copied anyway as named", longName, u"Harbor: Complete Voyage", Answer::CopyAnyway, false,
         "Harbor_ Complete Voyage", longName},
        {"cancelled", longName, u"Harbor: Complete Voyage", Answer::Cancel, false, "Harbor_ Complete Voyage", ""},
        // (the file's own finding is still asked about)
        {"--fit-names offers nothing", longName, u"Harbor: Complete Voyage", Answer::CopyAnyway, true, "",
         "Harbor_ Complete Voyage"},
        {"no title: its own name, cut", longName, u"", Answer::CopyFitted, false,
         "Harbor - The Complete Voyage Edition (Euro", "Harbor - The Complete Voyage Edition (Euro"},
        {"characters the disk cannot store", "Harbor: Deluxe", u"Harbor \u00e9dition", Answer::CopyFitted, false,
         "Harbor _dition", "Harbor _dition"},
        {"a name that fits is not offered", "Harbor", u"Harbor: Deluxe", Answer::CopyFitted, false, "", "Harbor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(Local / "games");
        fs::remove_all(OnXbox(""));
        MakeFolders(OnXbox(""));
        WritePatternFile(Here(c.Folder + "/media/a:b.wmv"), 700);
        if (!c.Title.empty())
            WriteBytes(Here(c.Folder + "/default.xbe"), Xbe(c.Title, 0x4D530004));
        AnsweringObserver observer(c.Given);
        CopyJobOptions options;
        options.FitNames = c.FitNames;
        const CopyReport report = Upload(c.Folder, observer, options);

        const auto offer = std::find_if(observer.Findings.begin(), observer.Findings.end(),
                                        [](const PreflightFinding& f) { return f.Kind == PreflightKind::FittedName; });
        if (c.Offered.empty()) {
            EXPECT_EQ(offer, observer.Findings.end());
        } else {
            ASSERT_NE(offer, observer.Findings.end());
            EXPECT_EQ(offer->Other, c.Offered);
            EXPECT_EQ(offer->Text, c.Folder + " would arrive as " + c.Offered);
            EXPECT_NE(observer.Questions[0].find("Copy with the fitted names, or anyway as they are named?"),
                      std::string::npos);
        }
        // The file below keeps its name and its finding.
        EXPECT_EQ(std::count_if(observer.Findings.begin(), observer.Findings.end(),
                                [](const PreflightFinding& f) { return f.Path == "media/a:b.wmv"; }),
                  1);
        if (c.Arrives.empty()) {
            EXPECT_TRUE(report.Cancelled);
            EXPECT_TRUE(fs::is_empty(OnXbox("")));
            continue;
        }
        EXPECT_TRUE(report.AllArrived()) << ReportMessage(report);
        EXPECT_TRUE(fs::exists(OnXbox(c.Arrives + "/media/a:b.wmv")));
        EXPECT_EQ(std::distance(fs::directory_iterator(OnXbox("")), fs::directory_iterator()), 1);
        ASSERT_EQ(report.Games.size(), 1u);
        EXPECT_TRUE(report.Games[0].Verified);
    }
}

// An image takes its fitted name from the default.xbe inside it, and the
// question of a game already there looks at the new name.
TEST_F(IdentityUse, AnImageArrivesUnderItsFittedTitleAndIsAskedAboutUnderIt)
{
    const std::string name = std::string(45, 'H') + ".iso";
    xisotest::ImageWriter writer;
    writer.Build(xisotest::Node::Dir(
        "", {xisotest::Node::File("default.xbe", Xbe(u"Harbor/Deluxe", 0x4D530004)),
             xisotest::Node::Dir("media", {xisotest::Node::File("intro.wmv", xisotest::PatternBytes(900, 3))})}));
    MakeFolders(Local / "games");
    ASSERT_TRUE(writer.Save(Here(name)));
    WritePatternFile(OnXbox("Harbor_Deluxe/old.bin"), 10);

    AnsweringObserver observer(CopyObserver::PreflightAnswer::CopyFitted);
    const CopyReport report = Upload(name, observer);
    ASSERT_FALSE(observer.Findings.empty());
    EXPECT_EQ(observer.Findings.back().Other, "Harbor_Deluxe");
    ASSERT_EQ(observer.Existing.size(), 1u);
    EXPECT_EQ(observer.Existing[0].rfind("Harbor_Deluxe is already on the Xbox.", 0), 0u) << observer.Existing[0];
    EXPECT_TRUE(report.AllArrived()) << ReportMessage(report);
    EXPECT_TRUE(fs::exists(OnXbox("Harbor_Deluxe/media/intro.wmv")));
    EXPECT_TRUE(fs::exists(OnXbox("Harbor_Deluxe/old.bin")));
    EXPECT_FALSE(fs::exists(OnXbox(std::string(45, 'H'))));
}

// A job on a connection the front end made and holds (it read who the
// Xbox's games are on it) goes on on that connection: one login for the
// check's reading and the copy. An answer to the check that took longer than
// the held connection may idle leaves it to be made again before the copy.
TEST_F(IdentityUse, AHeldConnectionCarriesTheJobUnlessTheQuestionKeptItIdle)
{
    WriteBytes(OnXbox("Harbor Two/default.xbe"), Xbe(u"Harbor", 0x4D530004));
    struct Case {
        const char* What;
        std::chrono::milliseconds Idle;  // CopyJobOptions::HeldConnectionIdle
        int Logins;
    };
    for (const Case& c : {Case{"answered at once", std::chrono::milliseconds(5000), 1},
                          Case{"answered after the idle limit", std::chrono::milliseconds(0), 2}}) {
        SCOPED_TRACE(c.What);
        fs::remove_all(Local / "games");
        fs::remove_all(OnXbox("Harbor"));
        WriteBytes(Here("Harbor/default.xbe"), Xbe(u"Harbor", 0x4D530004));
        WritePatternFile(Here("Harbor/media/intro.wmv"), 70'000);
        const std::size_t before = Console.Commands().size();

        ASSERT_TRUE(Ftp->Connect());
        CopyJobOptions options;
        options.Connected = true;
        options.HeldConnectionIdle = c.Idle;
        options.XboxIdentities = ReadXboxGameIdentities(*Ftp);
        class SlowAnswer : public AnsweringObserver {
        public:
            SlowAnswer() : AnsweringObserver(PreflightAnswer::CopyAnyway) {}
            PreflightAnswer PreflightFound(const std::vector<PreflightFinding>& findings,
                                           const std::string& question) override
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return AnsweringObserver::PreflightFound(findings, question);
            }
        } observer;
        const CopyReport report = Upload("Harbor", observer, options);
        ASSERT_EQ(observer.Questions.size(), 1u);
        EXPECT_TRUE(report.Connected);
        EXPECT_TRUE(report.AllArrived()) << ReportMessage(report);
        ASSERT_EQ(report.Games.size(), 1u);
        EXPECT_TRUE(report.Games[0].Verified);
        EXPECT_TRUE(SameFileContent(Here("Harbor/media/intro.wmv"), OnXbox("Harbor/media/intro.wmv")));
        EXPECT_EQ(Ftp->GetConnection(), nullptr) << "the job ends the connection";
        const std::vector<std::string> commands = Console.Commands();
        const int logins = static_cast<int>(std::count_if(commands.begin() + static_cast<std::ptrdiff_t>(before),
                                                          commands.end(), [](const std::string& line) {
                                                              return line.rfind("USER ", 0) == 0;
                                                          }));
        EXPECT_EQ(logins, c.Logins);
    }
}

} // namespace
