/*
 * Copies games both ways through the main window and checks the files that arrive, the messages,
 * and the texts and bars the window showed. Games are made after the window has opened, so its
 * list is refreshed before they can be selected. Click returns when the work has ended; UserClicks
 * leaves it running, so a test can look at a job midway and then wait for it. One test runs the
 * job directly, without the window's buttons, to see what the observer is told.
 */
#include <filesystem>

#include "AppTestSupport.h"
#include "CompressedWriter.h"   // tests/xiso
#include "app/GameEntry.h"
#include "app/TransferJob.h"
#include "app/WindowCopyObserver.h"
#include "ftp/XboxFtp.h"
#include "copyjob/CopyJob.h"
#include "config/Config.h"

namespace {

namespace fs = std::filesystem;

class CopyJobs : public AppTest {};

const std::string Fixtures = QUAYLIFT_XISO_FIXTURES;

TEST_F(CopyJobs, CopyToXboxSendsFoldersAndImagesAndShowsTheirProgressInOrder)
{
    StandInConsole console;
    OpenWindow(console);
    MakeGame(LocalGames + "/Harbor", 300, 9000);
    fs::copy_file(Fixtures + "/nested.iso", LocalGames + "/Nested.iso");
    MakeGame(LocalGames + "/Zeta", 10, 20);
    Window->RefreshLocalList();
    Select(Window->LocalList, {"Harbor", "Nested.iso", "Zeta"});

    Click(IDC_COPY_TO_XBOX);
    WaitForCopyJobs();

    EXPECT_TRUE(SameTree(LocalGames + "/Harbor", XboxGames + "/Harbor"));
    EXPECT_TRUE(SameTree(LocalGames + "/Zeta", XboxGames + "/Zeta"));
    // The image arrives unpacked, in a folder named without .iso, and is checked against the
    // manifest of its contents.
    EXPECT_EQ(DescribeTree(XboxGames + "/Nested"), xisotest::ReadManifest(Fixtures + "/nested.manifest.tsv"));
    EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();

    // The counter and the game's name per game, the file names within; all
    // empty at the end, bars at 0, and the Xbox list refreshed.
    std::vector<std::string> counters, games;
    // The history gets a new entry when any text or bar value changes, so one counter can show up
    // several times in a row, for instance once per file name. Only its changes are kept.
    for (const ShownTexts& shown : Window->Shown()) {
        if (counters.empty() || counters.back() != shown.CountText)
            counters.push_back(shown.CountText);
        if (games.empty() || games.back() != shown.GameText)
            games.push_back(shown.GameText);
    }
    EXPECT_EQ(counters, (std::vector<std::string>{"", "[1/3]", "[2/3]", "[3/3]", ""}));
    EXPECT_EQ(games, (std::vector<std::string>{"", "Harbor", "Nested.iso", "Zeta", ""}));
    // A default ShownTexts has a game range of 0. That fits because the last game, Zeta, is 10 +
    // 20 = 30 bytes, which is 0 whole units of 1,024,000; a larger last game would leave its range
    // here.
    EXPECT_EQ(Window->Shown().back(), ShownTexts{});
    for (ProgressBar* bar : {(ProgressBar*)&Window->FileBar, (ProgressBar*)&Window->GameBar, (ProgressBar*)&Window->OverallBar})
        EXPECT_EQ(bar->GetPos(), 0);
    EXPECT_EQ(Names(Window->XboxList), (std::vector<std::string>{"Harbor", "Nested", "Zeta"}));
}

// A set of parts is one entry of its name and size, copied as one game; a
// set with a part missing is refused, the part named, and nothing of it sent.
TEST_F(CopyJobs, ASetOfPartsIsOneGameAndOneWithoutAPartIsRefused)
{
    StandInConsole console;
    OpenWindow(console);
    const std::vector<uint8_t> nested = xisotest::ReadFileBytes(Fixtures + "/nested.iso");
    xisotest::FormOptions split;
    split.PartBytes = 40 * 2048;
    xisotest::FormOptions smallParts;
    smallParts.PartBytes = 8192;
    const xisotest::WrittenForm lagoon = xisotest::WriteCso(nested, LocalGames + "/Lagoon", smallParts);
    ASSERT_GE(lagoon.Parts.size(), 2u);
    const xisotest::WrittenForm broken = xisotest::WriteCci(nested, LocalGames + "/Broken", split);
    // With at least three parts, removing Parts[1] leaves a gap in the middle, between parts that
    // are still there.
    ASSERT_GE(broken.Parts.size(), 3u);
    fs::remove(broken.Parts[1]);
    uint64_t lagoonBytes = 0;
    for (const std::string& part : lagoon.Parts)
        lagoonBytes += fs::file_size(part);
    Window->RefreshLocalList();
    // The broken set's entry counts only the parts that are left, so its size is below that of the
    // full set.
    uint64_t brokenBytes = 0;
    for (const std::string& part : broken.Parts)
        if (fs::exists(part))
            brokenBytes += fs::file_size(part);
    EXPECT_EQ(Texts(Window->LocalList),
              (std::vector<std::string>{FormatEntry(brokenBytes, "Broken"), FormatEntry(lagoonBytes, "Lagoon")}));
    Select(Window->LocalList, {"Broken", "Lagoon"});

    Click(IDC_COPY_TO_XBOX);
    WaitForCopyJobs();

    // Broken comes first in the list, and Lagoon still arrives: the refusal ends that game, not
    // the job.
    EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"Couldn't copy Broken: its part Broken.2.cci is missing."});
    EXPECT_EQ(DescribeTree(XboxGames + "/Lagoon"), xisotest::ReadManifest(Fixtures + "/nested.manifest.tsv"));
    EXPECT_FALSE(fs::exists(XboxGames + "/Broken"));
    EXPECT_EQ(Names(Window->XboxList), (std::vector<std::string>{"Lagoon"}));
}

TEST_F(CopyJobs, TheBarsAndCounterMoveGameByGame)
{
    // Games of 3,000,000, 5,000,000 and 1,500,000 bytes: the overall bar counts
    // 3 + 5 + 1 = 9 units of 1,000,000 bytes, each game bar 2, 4 and 1 units of
    // 1,024,000 bytes.
    StandInConsole console;
    OpenWindow(console);
    WritePatternFile(LocalGames + "/A/a.bin", 3000000);
    WritePatternFile(LocalGames + "/B/b.bin", 5000000);
    WritePatternFile(LocalGames + "/C/c.bin", 1500000);
    Window->RefreshLocalList();
    Select(Window->LocalList, {"A", "B", "C"});
    Click(IDC_COPY_TO_XBOX);
    WaitForCopyJobs();
    EXPECT_EQ(Window->OverallBar.GetState().Upper, 9);

    struct Step {
        std::string Count, Game, File;
        int Overall, GameUpper;
    };
    // When a game starts, its counter, name and range change first, while the file text still
    // names the last file of the game before: B appears with a.bin. The overall bar stands at the
    // units of the finished games: 0, then 3, then 3 + 5 = 8. The last row keeps C's range of 1,
    // as 1,500,000 / 1,024,000 rounds down to 1.
    const Step expected[] = {
        {"[1/3]", "A", "", 0, 2}, {"[1/3]", "A", "a.bin", 0, 2},
        {"[2/3]", "B", "a.bin", 3, 4}, {"[2/3]", "B", "b.bin", 3, 4},
        {"[3/3]", "C", "b.bin", 8, 1}, {"[3/3]", "C", "c.bin", 8, 1},
        {"", "", "", 0, 1},
    };
    std::vector<ShownTexts> shown = Window->Shown();
    shown.erase(shown.begin());  // the window as it opened
    ASSERT_EQ(shown.size(), std::size(expected));
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].CountText, expected[i].Count) << i;
        EXPECT_EQ(shown[i].GameText, expected[i].Game) << i;
        EXPECT_EQ(shown[i].FileText, expected[i].File) << i;
        EXPECT_EQ(shown[i].OverallPosition, expected[i].Overall) << i;
        EXPECT_EQ(shown[i].GameUpper, expected[i].GameUpper) << i;
    }
}

TEST_F(CopyJobs, CopyFromXboxFetchesIntoTheLocalFolderAndRefreshesIt)
{
    StandInConsole console({.Console = "b"});
    OpenWindow(console);
    MakeGame(XboxGames + "/Harbor 2", 5000, 70000);
    // A deeper folder, a name with a blank and brackets, and a size one byte above 8,192.
    WritePatternFile(XboxGames + "/Harbor 2/media/deep/x [1].bin", 8193);
    Window->RefreshXboxList();
    Select(Window->XboxList, {"Harbor 2"});
    Click(IDC_COPY_FROM_XBOX);
    WaitForCopyJobs();
    EXPECT_TRUE(SameTree(XboxGames + "/Harbor 2", LocalGames + "/Harbor 2"));
    EXPECT_EQ(Names(Window->LocalList), std::vector<std::string>{"Harbor 2"});
    EXPECT_TRUE(Messages.Texts().empty());
}

TEST_F(CopyJobs, JobFiguresComeFromTheSizesTakenWhenTheJobWasBuilt)
{
    // Two games of 4,500,000,000 and 7,300,000,000 bytes: overall range
    // 4,500 + 7,300 = 11,800; game ranges 4,394 and 7,128.
    StandInConsole console;
    OpenWindow(console);
    auto job = new TransferJob;
    job->Window = Window.get();
    job->Ftp = nullptr;  // no client: the worker ends at once
    job->Sizes = {4500000000ull, 7300000000ull};
    EXPECT_EQ(UploadWorker(job), 0u);

    // A real job on empty folders listed with those sizes.
    fs::create_directories(LocalGames + "/A");
    fs::create_directories(LocalGames + "/B");
    Window->RefreshLocalList();
    Select(Window->LocalList, {"A", "B"});
    // The sizes are put into the list's entries, so the folders can stay empty. Both are above
    // 4,294,967,295, the largest unsigned 32-bit value. Positions 0 and 1 rely on A being listed
    // before B.
    Window->LocalList.SetItemData(0, std::make_shared<EntrySize>(EntrySize{4500000000ull}));
    Window->LocalList.SetItemData(1, std::make_shared<EntrySize>(EntrySize{7300000000ull}));
    Click(IDC_COPY_TO_XBOX);
    // The list changes under the job: it keeps its own sizes.
    Window->LocalList.ResetContent();
    WaitForCopyJobs();
    EXPECT_EQ(Window->OverallBar.GetState().Upper, 11800);
    // The game bar keeps the range of the last game copied: 7,300,000,000 / 1,024,000 is 7,128.9,
    // rounded down.
    EXPECT_EQ(Window->GameBar.GetState().Upper, 7128);
}

TEST_F(CopyJobs, ASecondCopyWhileOneRunsWaitsAndRunsWhenTheFirstEnds)
{
    StandInConsole console;
    OpenWindow(console);
    // 64 MiB, so that the first copy is still running when the second click comes.
    WritePatternFile(LocalGames + "/Big/data.bin", 64 * 1024 * 1024);
    MakeGame(LocalGames + "/Small");
    Window->RefreshLocalList();
    Select(Window->LocalList, {"Big"});
    // Click would wait for this job to end, and the second copy would then have nothing to queue
    // behind.
    Window->UserClicks(IDC_COPY_TO_XBOX);
    // The first job holds the connection once it shows its game.
    ASSERT_TRUE(Loop.PumpUntil([&] { return Window->CountText == "[1/1]"; }));
    Select(Window->LocalList, {"Small"});
    Window->UserClicks(IDC_COPY_TO_XBOX);
    EXPECT_EQ(Window->StatusText, "Copying... (1 copy queued)");
    WaitForCopyJobs();
    EXPECT_TRUE(SameTree(LocalGames + "/Big", XboxGames + "/Big"));
    EXPECT_TRUE(SameTree(LocalGames + "/Small", XboxGames + "/Small"));
    EXPECT_EQ(Names(Window->XboxList), (std::vector<std::string>{"Big", "Small"}));   // [0.0 gigs], [0.1 gigs]
    EXPECT_EQ(Window->StatusText, "");
    EXPECT_TRUE(Messages.Texts().empty());
}

TEST_F(CopyJobs, AGameAlreadyOnTheXboxIsReportedAndNothingIsUploaded)
{
    StandInConsole console({.Console = "a"});
    OpenWindow(console);
    MakeGame(LocalGames + "/Harbor");
    // An empty folder of that name is enough for the game to count as already there.
    fs::create_directories(XboxGames + "/Harbor");
    Window->RefreshLocalList();
    Select(Window->LocalList, {"Harbor"});
    // The job asks first; Skip leaves the game as it is and says so.
    Messages.Answer(IDNO);
    Click(IDC_COPY_TO_XBOX);
    WaitForCopyJobs();
    EXPECT_EQ(Messages.Questions(),
              std::vector<std::string>{"Harbor is already on the Xbox. Copy only what is missing or differs in size?"});
    EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"Skipped Harbor: it is already on the Xbox"});
    EXPECT_TRUE(fs::is_empty(XboxGames + "/Harbor"));

    // The other answer sends what is missing, and says nothing more.
    Messages.Clear();
    Messages.Answer(IDYES);
    // The selection made for the first copy is still in place, so this click sends the same game.
    Window->UserClicks(IDC_COPY_TO_XBOX);
    WaitForCopyJobs();
    EXPECT_EQ(Messages.Questions().size(), 1u);
    EXPECT_EQ(Messages.Texts(), std::vector<std::string>{});
    EXPECT_FALSE(fs::is_empty(XboxGames + "/Harbor"));
}

// The window's observer hands its status text the job's summary at the end,
// and asks the check's question with its own two buttons.
TEST_F(CopyJobs, TheStatusTextGetsTheSummaryAndTheCheckAsksFirst)
{
    StandInConsole console;
    OpenWindow(console);
    MakeGame(LocalGames + "/Harbor");
    MakeGame(LocalGames + "/Dock:2");
    std::vector<std::string> status;
    // IDNO goes first: it must leave the Xbox without Harbor, and IDYES then copies into a games
    // folder that holds neither game.
    for (int answer : {IDNO, IDYES}) {
        Messages.Clear();
        Messages.Answer(answer);
        status.clear();
        WindowCopyObserver observer(*Window, [&](const std::string& text) { status.push_back(text); });
        CopyPlan plan;
        for (const char* name : {"Harbor", "Dock:2"})
            plan.Games.push_back(PlanGame(CopyDirection::ToXbox, name, LocalGames, console.RemotePath("E/Games"), 0));
        // Returns when the job is over, so no wait is needed before the checks.
        RunCopyJob(plan, *CurrentXboxFtp(), observer);
        ASSERT_EQ(Messages.Questions().size(), 1u);
        EXPECT_NE(Messages.Questions()[0].find("Name with characters the Xbox's disk cannot store: Dock:2"),
                  std::string::npos)
            << Messages.Questions()[0];
        ASSERT_EQ(status.size(), 1u);
        if (answer == IDNO) {
            EXPECT_EQ(status[0], "Nothing was copied: the copy was cancelled before it began");
            EXPECT_FALSE(fs::exists(XboxGames + "/Harbor"));
        } else {
            // MakeGame's defaults give 300 + 9000 = 9,300 bytes a game, 18,600 for two. The time
            // taken varies, so only the text before it and the ending ", verified", 10 characters
            // long, are compared.
            EXPECT_EQ(status[0].rfind("Copied 2 games, 18600 bytes in ", 0), 0u) << status[0];
            EXPECT_EQ(status[0].substr(status[0].size() - 10), ", verified") << status[0];
            EXPECT_TRUE(Messages.Texts().empty());
        }
    }
}

TEST_F(CopyJobs, MoreThanAThousandGamesAreAllCopied)
{
    StandInConsole console;
    OpenWindow(console);
    // 1,030 is above 1,000 and also above 1,024, so a limit at either figure would show.
    const int games = 1030;
    for (int i = 0; i < games; ++i)
        fs::create_directories(LocalGames + "/g" + std::to_string(i));
    Window->RefreshLocalList();
    // Position -1 selects every entry, as it does for a Windows list box.
    Window->LocalList.SetSel(-1, true);
    Click(IDC_COPY_TO_XBOX);
    WaitForCopyJobs();
    int copied = 0;
    for (const auto& entry : fs::directory_iterator(XboxGames))
        copied += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(copied, games);
}

} // namespace
