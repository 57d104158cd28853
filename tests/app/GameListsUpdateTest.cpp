// An Update of many games, as the window shows it while it runs: the local
// games at once, the Xbox's as they are measured, and a stop that leaves the
// rest marked.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "app/GameEntry.h"
#include "app/WindowPlacementFile.h"

namespace {

namespace fs = std::filesystem;

class GameListsUpdate : public AppTest {
protected:
    // Five Xbox games (Game 1 .. Game 10, so that numbers decide the order)
    // and two local ones.
    void MakeGames(FtpTestServer& server)
    {
        OpenWindow(server);
        for (const char* game : {"Game 1", "Game 2", "Game 3", "Game 9", "Game 10"})
            MakeGame(XboxGames + "/" + game);
        MakeGame(LocalGames + "/Harbor");
        MakeGame(LocalGames + "/Jade");
    }
    int Count(const std::string& prefix) const
    {
        const std::vector<std::string> texts = Texts(Window->XboxList);
        return static_cast<int>(
            std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
    }
};

TEST_F(GameListsUpdate, TheLocalGamesShowFirstAndTheXboxGamesAsTheyAreMeasured)
{
    StandInConsole console;
    MakeGames(console);
    Click(IDC_UPDATE);
    // When the window first showed each count, it showed the games counted.
    std::vector<ShownListing> counted;
    for (const ShownListing& shown : Window->Listings())
        if (shown.Status.rfind("Listing games (", 0) == 0 && (counted.empty() || counted.back().Status != shown.Status))
            counted.push_back(shown);
    const std::vector<ShownListing> expected = {
        {"Listing games (0 of 5)...", 2, 0}, {"Listing games (1 of 5)...", 2, 1}, {"Listing games (2 of 5)...", 2, 2},
        {"Listing games (3 of 5)...", 2, 3}, {"Listing games (4 of 5)...", 2, 4},
    };
    EXPECT_EQ(counted, expected);
    // While it lists the local games it says so; it connects only afterwards.
    const std::vector<ShownListing> shown = Window->Listings();
    const auto connecting = std::find_if(shown.begin(), shown.end(), [](const ShownListing& s) {
        return s.Status.rfind("Connecting to ", 0) == 0;
    });
    ASSERT_NE(connecting, shown.end());
    EXPECT_EQ(connecting->LocalEntries, 2);
    EXPECT_TRUE(std::any_of(shown.begin(), connecting, [](const ShownListing& s) {
        return s.Status == "Listing games..." && s.LocalEntries == 0;
    }));
    EXPECT_EQ(Names(Window->XboxList), (std::vector<std::string>{"Game 1", "Game 2", "Game 3", "Game 9", "Game 10"}));
    EXPECT_EQ(Window->StatusText, "");
    // A second Update counts the known games as done.
    Click(IDC_UPDATE);
    for (const ShownListing& shown : Window->Listings())
        EXPECT_NE(shown.Status, "Listing games (5 of 5)...") << "nothing was left to measure";
    EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
}

TEST_F(GameListsUpdate, CancelAndEscStopTheMeasuringAndTheNextUpdateMeasuresTheRest)
{
    for (int way : {IDC_CANCEL_JOB, IDCANCEL}) {
        StandInConsole console;
        MakeGames(console);
        Window->UserClicks(IDC_UPDATE);
        ASSERT_TRUE(Loop.PumpUntil([&] { return Window->StatusText == "Listing games (1 of 5)..."; })) << way;
        EXPECT_TRUE(Window->GetDlgItem(IDC_CANCEL_JOB)->IsWindowEnabled());
        Window->UserClicks(way);
        Settle();
        EXPECT_FALSE(Window->IsEnded()) << "Esc stops the Update, not the window";
        // The game measured when the stop came may have been added.
        const int measured = Count("[0.0 gigs] ");
        EXPECT_GE(measured, 1) << way;
        EXPECT_LE(measured, 2) << way;
        EXPECT_EQ(Count("[not measured] "), 5 - measured) << way;
        EXPECT_EQ(Names(Window->XboxList),
                  (std::vector<std::string>{"Game 1", "Game 2", "Game 3", "Game 9", "Game 10"}));
        const std::vector<std::string> texts = Texts(Window->XboxList);
        const auto unmeasured = std::find_if(texts.begin(), texts.end(),
                                             [](const std::string& t) { return t.rfind("[not measured] ", 0) == 0; });
        ASSERT_NE(unmeasured, texts.end());
        EXPECT_EQ(Window->XboxList.GetItemTooltip(static_cast<int>(unmeasured - texts.begin())),
                  MainDlg::GameNameFromEntry(*unmeasured) + "\nnot measured");
        EXPECT_EQ(Window->StatusText, "");

        Click(IDC_UPDATE);
        EXPECT_EQ(Count("[0.0 gigs] "), 5) << way;
        EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
    }
}

// A game copied again under a name the list knows is measured again: its
// entry shows what is there now, not what was there first.
TEST_F(GameListsUpdate, AfterACopyEachGameItTouchedIsMeasuredAgain)
{
    StandInConsole console;
    OpenWindow(console, 16.0f);
    WriteSparseFile(XboxGames + "/Harbor/default.xbe", 1024000000ull);
    WriteSparseFile(LocalGames + "/Harbor/default.xbe", 1024000000ull);
    WriteSparseFile(LocalGames + "/Harbor/media/b.bin", 102400000);
    WriteSparseFile(XboxGames + "/Jade/x", 2048000000ull);
    Click(IDC_UPDATE);
    EXPECT_EQ(Texts(Window->XboxList), (std::vector<std::string>{"[1.0 gigs] Harbor", "[2.0 gigs] Jade"}));
    Select(Window->LocalList, {"Harbor"});
    Click(IDC_COPY_TO_XBOX);   // already there: "Copy what is missing", the first answer
    ASSERT_EQ(Messages.Questions().size(), 1u);
    EXPECT_TRUE(fs::exists(XboxGames + "/Harbor/media/b.bin"));
    EXPECT_EQ(Texts(Window->XboxList), (std::vector<std::string>{"[1.1 gigs] Harbor", "[2.0 gigs] Jade"}));
    EXPECT_EQ(Window->XboxFreeText, "12.90 gigs free (Setup)");
}

// Whichever way a copy went, and when it was stopped, both sides' free
// space is read again at its end: the Xbox's as its server tells it now, the
// PC's from its disk.
TEST_F(GameListsUpdate, AfterACopyEitherWayBothSidesFreeSpaceIsReadAgain)
{
    struct Case {
        const char* what;
        int command;
        const char* game;
        bool stop;  // Cancel once its first file has begun, on a slow link
    };
    const Case cases[] = {
        {"download", IDC_COPY_FROM_XBOX, "Jade", false},
        {"upload", IDC_COPY_TO_XBOX, "Harbor", false},
        {"stopped download", IDC_COPY_FROM_XBOX, "Jade", true},
    };
    for (const Case& c : cases) {
        StandInOptions options = StandInOptions::ForConsole("a");
        options.Avbl = 2048000000ull;
        const std::string figure = Work.Path() + "/avbl-" + c.what;
        options.AvblFile = figure;
        if (c.stop)
            options.DataRate = 250'000;
        StandInConsole console(options);
        OpenWindow(console, 8.0f);
        MakeGame(XboxGames + "/Jade", 300, c.stop ? 2'000'000 : 9000);
        MakeGame(LocalGames + "/Harbor");
        Click(IDC_UPDATE);
        EXPECT_EQ(Window->XboxFreeText, "2.00 gigs free (Xbox)") << c.what;
        // The Xbox's server now tells another figure, and the PC's text is forgotten.
        std::ofstream(figure) << 1024000000;
        Window->LocalFreeText.clear();
        Select(c.command == IDC_COPY_FROM_XBOX ? Window->XboxList : Window->LocalList, {c.game});
        Window->UserClicks(c.command);
        if (c.stop) {
            ASSERT_TRUE(Loop.PumpUntil([&] { return !Window->FileText.empty(); })) << c.what;
            Window->UserClicks(IDC_CANCEL_JOB);
        }
        WaitForCopyJobs();
        EXPECT_EQ(Window->XboxFreeText, "1.00 gigs free (Xbox)") << c.what;
        EXPECT_NE(Window->LocalFreeText.find(" gigs free"), std::string::npos) << c.what;
        if (c.stop) {
            ASSERT_EQ(Messages.Texts().size(), 1u) << c.what;
            EXPECT_EQ(Messages.Texts().front().rfind("The copy was stopped.", 0), 0u) << Messages.Texts().front();
            Messages.Clear();
        }
        EXPECT_TRUE(Messages.Texts().empty()) << c.what << ": " << Messages.Texts().front();
    }
}

TEST(WindowPlacementFile, KeepsFourFiguresAndRefusesAnythingElse)
{
    TempFolder folder("quaylift-placement");
    const std::string path = folder / "window.txt";
    EXPECT_TRUE(WriteWindowPlacement(path, WindowPlacement{-20, 40, 900, 700}));
    WindowPlacement read;
    ASSERT_TRUE(ReadWindowPlacement(path, read));
    EXPECT_EQ(read, (WindowPlacement{-20, 40, 900, 700}));

    const std::pair<const char*, bool> cases[] = {
        {"10 20 616 392\n", true}, {"10 20 616 392", true},  {"10 20 616\n", false}, {"10 20 0 392\n", false},
        {"10 20 616 -1\n", false}, {"a b c d\n", false},     {"10 20 616 392 5\n", false}, {"", false},
    };
    for (const auto& [text, good] : cases) {
        WriteTextFile(path, text);
        WindowPlacement placement{1, 2, 3, 4};
        EXPECT_EQ(ReadWindowPlacement(path, placement), good) << text;
        if (!good)
            EXPECT_EQ(placement, (WindowPlacement{1, 2, 3, 4})) << text;
    }
    EXPECT_FALSE(ReadWindowPlacement(folder / "missing.txt", read));
}

} // namespace
