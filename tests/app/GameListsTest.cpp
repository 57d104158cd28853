#include <algorithm>
#include <filesystem>
#include <optional>

#include "AppTestSupport.h"
#include "app/GameEntry.h"
#include "config/Config.h"

namespace {

namespace fs = std::filesystem;

TEST(GameEntry, GigsAsTheWindowShowsThem)
{
    struct Case {
        uint64_t Bytes;
        const char* Entry;
        const char* Selection;  // "%.2f" of the selection total for this game alone: the same gigs
    };
    const Case cases[] = {
        {4500000000ull, "[4.4 gigs] G", "4.39"},
        {1023999, "[0.0 gigs] G", "0.00"},
        {1024000, "[0.0 gigs] G", "0.00"},
        {10240000000ull, "[10.0 gigs] G", "10.00"},
        {0, "[0.0 gigs] G", "0.00"},
        {7300000000ull, "[7.1 gigs] G", "7.13"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatEntry(c.Bytes, "G"), c.Entry) << c.Bytes;
        char selection[32];
        std::snprintf(selection, sizeof selection, "%.2f", static_cast<double>(SelectionGigs(c.Bytes)));
        EXPECT_STREQ(selection, c.Selection) << c.Bytes;
    }
}

TEST(GameEntry, GameNameFromEntry)
{
    // The name is what follows the first "]", less leading spaces. So "Name [EU]" keeps its own
    // bracket, a tab stays, and a text without "]" comes back whole.
    const std::pair<const char*, const char*> cases[] = {
        {"[10.0 gigs] Demo", "Demo"},       {"[9.9 gigs] Demo", "Demo"},
        {"[4.4 gigs] Demo.iso", "Demo.iso"}, {"[1.0 gigs] Name [EU]", "Name [EU]"},
        {"[1.0 gigs]   Blanks", "Blanks"},  {"[1.0 gigs]\tTab", "\tTab"},
        {"No bracket", "No bracket"},       {"", ""},
        {"]", ""},
    };
    for (const auto& [entry, name] : cases)
        EXPECT_EQ(MainDlg::GameNameFromEntry(entry), name) << entry;
}

TEST(GameEntry, ImageNames)
{
    // Only the ending counts, in upper or lower case, and its dot is required: ".iso" alone
    // passes, "iso" does not.
    const std::pair<const char*, bool> cases[] = {{"GAME.ISO", true}, {"game.Iso", true}, {"a.iso", true},
                                                  {".iso", true},     {"game.img", false}, {"iso", false},
                                                  {"readme.txt", false}, {"x.isox", false}};
    for (const auto& [name, image] : cases)
        EXPECT_EQ(IsImageName(name), image) << name;
}

class GameLists : public AppTest {};

TEST_F(GameLists, LocalRefreshListsFoldersAndImagesWithTheirSizes)
{
    StandInConsole console;
    OpenWindow(console);
    MakeGame(LocalGames + "/Harbor", 3, 5);
    fs::create_directories(LocalGames + "/a.iso/sub");
    WriteSparseFile(LocalGames + "/a.iso/sub/x", 2048000000ull);
    WriteSparseFile(LocalGames + "/GAME.ISO", 4500000000ull);
    WritePatternFile(LocalGames + "/game.Iso", 10);
    for (const char* skipped : {"game.img", "iso", "readme.txt"})
        WritePatternFile(LocalGames + "/" + skipped, 1);

    Window->RefreshLocalList();
    EXPECT_EQ(Texts(Window->LocalList),
              (std::vector<std::string>{"[2.0 gigs] a.iso", "[0.0 gigs] game.Iso", "[4.4 gigs] GAME.ISO",
                                        "[0.0 gigs] Harbor"}));
    // The free text and bar come from the disk of the folder.
    EXPECT_NE(Window->LocalFreeText.find(" gigs free"), std::string::npos);
    EXPECT_GT(Window->LocalSpaceBar.GetState().Upper, 0);

    Select(Window->LocalList, {"GAME.ISO"});
    EXPECT_EQ(Window->SelectionText, "4.39 gigs");  // the entries' gigs: 4,394 units of 1,024,000 bytes
    Select(Window->LocalList, {"GAME.ISO", "a.iso"});
    EXPECT_EQ(Window->SelectionText, "6.39 gigs");  // 4.394 + 2.000, as the two entries read
    Window->UserSelects(IDC_LOCAL_LIST, {});
    EXPECT_EQ(Window->SelectionText, "6.39 gigs");  // nothing selected: unchanged
}

TEST_F(GameLists, AMissingLocalFolderListsNothing)
{
    StandInConsole console;
    OpenWindow(console);
    theConfig->SetLocalDirectory(Work / "nowhere");
    Window->RefreshLocalList();
    EXPECT_EQ(Window->LocalList.GetCount(), 0);
}

TEST_F(GameLists, XboxRefreshMeasuresNewGamesOnceAndPrunesGoneOnes)
{
    StandInConsole console;
    OpenWindow(console, 8.0f);
    WritePatternFile(XboxGames + "/Six/a.bin", 6144000000ull / 1000);  // measured below
    Window->RefreshXboxList();
    EXPECT_EQ(Texts(Window->XboxList), std::vector<std::string>{"[0.0 gigs] Six"});

    // A game added by other means shows up; one removed leaves; a known game
    // keeps its first size.
    fs::remove_all(XboxGames + "/Six");
    WriteSparseFile(XboxGames + "/Harbor/default.xbe", 1024000000ull);
    WriteSparseFile(XboxGames + "/Harbor/media/intro.wmv", 2048000000ull);
    MakeGame(XboxGames + "/Other Game");
    Window->RefreshXboxList();
    EXPECT_EQ(Texts(Window->XboxList), (std::vector<std::string>{"[3.0 gigs] Harbor", "[0.0 gigs] Other Game"}));
    WritePatternFile(XboxGames + "/Harbor/more.bin", 5000000);
    Window->RefreshXboxList();
    EXPECT_EQ(Texts(Window->XboxList), (std::vector<std::string>{"[3.0 gigs] Harbor", "[0.0 gigs] Other Game"}));
    EXPECT_EQ(Window->XboxFreeText, "5.00 gigs free (Setup)");
    EXPECT_EQ(Window->XboxSpaceBar.GetPos(), 37);  // 3.0 / 8.0
    EXPECT_EQ(Window->SelectionText, "0.00 gigs");
}

TEST_F(GameLists, XboxSpaceFiguresForFullAndZeroSpace)
{
    struct Case {
        float Gigs;
        int Bar;
        const char* Free;
    };
    // Entries worth 6.0 gigs in all.
    const Case cases[] = {{8.0f, 75, "2.00 gigs free (Setup)"}, {4.5f, 100, "-1.50 gigs free (Setup)"}, {0.0f, 0, "-6.00 gigs free (Setup)"}};
    for (const Case& c : cases) {
        StandInConsole console;
        OpenWindow(console, c.Gigs);
        WriteSparseFile(XboxGames + "/Four/x", 4096000000ull);
        WriteSparseFile(XboxGames + "/Two/x", 2048000000ull);
        Window->RefreshXboxList();
        EXPECT_EQ(Window->XboxSpaceBar.GetPos(), c.Bar) << c.Gigs;
        EXPECT_EQ(Window->XboxFreeText, c.Free) << c.Gigs;
    }
}

// Where the Xbox's server tells its free space (asked with AVBL, or in the
// text of the 226 that ends a LIST), the window shows that figure and says
// it is the Xbox's; where it does not, Setup's gigs less the games listed.
// A copy's check of the space goes by the same figure.
TEST_F(GameLists, TheXboxFreeSpaceComesFromItsServerWhenItTellsIt)
{
    struct Case {
        const char* what;
        std::optional<uint64_t> avbl, listFree;
        const char* free;
        int bar;
    };
    // 6.0 gigs of games on the Xbox; Setup says 8.
    const Case cases[] = {
        {"AVBL", 2048000000ull, std::nullopt, "2.00 gigs free (Xbox)", 75},
        {"the LIST's 226", std::nullopt, 18432000000ull, "18.00 gigs free (Xbox)", 25},
        {"AVBL before the 226", 2048000000ull, 18432000000ull, "2.00 gigs free (Xbox)", 75},
        {"neither", std::nullopt, std::nullopt, "2.00 gigs free (Setup)", 75},
    };
    for (const Case& c : cases) {
        StandInOptions options = StandInOptions::ForConsole("a");
        options.Avbl = c.avbl;
        options.ListFree = c.listFree;
        StandInConsole console(options);
        OpenWindow(console, 8.0f);
        WriteSparseFile(XboxGames + "/Four/x", 4096000000ull);
        WriteSparseFile(XboxGames + "/Two/x", 2048000000ull);
        Window->RefreshXboxList();
        EXPECT_EQ(Window->XboxFreeText, c.free) << c.what;
        EXPECT_EQ(Window->XboxSpaceBar.GetPos(), c.bar) << c.what;
        EXPECT_EQ(Window->XboxToldFreeBytes, c.avbl ? c.avbl : c.listFree) << c.what;
        EXPECT_TRUE(Messages.Texts().empty()) << c.what;
    }
}

TEST_F(GameLists, UpdateRefreshesTheLocalListEvenWhenTheXboxIsUnreachable)
{
    StandInConsole console;
    OpenWindow(console);
    MakeGame(LocalGames + "/Harbor");
    // The console goes away only after the window has opened, so it is the Update that meets the
    // dead connection. Harbor was made after the opening too, so its entry can only come from this
    // Update.
    console.Kill();
    Click(IDC_UPDATE);
    EXPECT_EQ(Names(Window->LocalList), std::vector<std::string>{"Harbor"});
    EXPECT_EQ(Window->XboxList.GetCount(), 0);
    ASSERT_EQ(Messages.Texts().size(), 1u);  // the connection failure, once
}

TEST_F(GameLists, XboxRefreshMatchesNamesExactlyAndCountsRepeatedNamesEachTime)
{
    // The console's listing names Harbor twice; harbor differs only in case;
    // a name may hold "]".
    StandInOptions options = StandInOptions::ForConsole("a");
    options.ExtraListLines = {"drwxr-xr-x 1 XBOX XBOX 0 2004-1-9 7:05 Harbor"};
    StandInConsole console(options);
    OpenWindow(console, 16.0f);
    WriteSparseFile(XboxGames + "/Harbor/x", 3072000000ull);
    WriteSparseFile(XboxGames + "/harbor/x", 1024000000ull);
    WriteSparseFile(XboxGames + "/Name [EU]/x", 2048000000ull);

    struct Step {
        const char* Change;  // what happens on the console before the refresh
        std::vector<std::string> Entries;
        const char* Free;
        int Bar;
    };
    const Step steps[] = {
        // Harbor's entry is made once and counted at each of its two names.
        {"", {"[1.0 gigs] harbor", "[3.0 gigs] Harbor", "[2.0 gigs] Name [EU]"}, "7.00 gigs free (Setup)", 56},
        // Known games keep their first size; only harbor's entry goes.
        {"grow Harbor, remove harbor", {"[3.0 gigs] Harbor", "[2.0 gigs] Name [EU]"}, "8.00 gigs free (Setup)", 50},
        // A game back under its old name is measured anew.
        {"add harbor", {"[0.0 gigs] harbor", "[3.0 gigs] Harbor", "[2.0 gigs] Name [EU]"}, "8.00 gigs free (Setup)", 50},
    };
    for (const Step& step : steps) {
        const std::string change = step.Change;
        if (change == "grow Harbor, remove harbor") {
            WriteSparseFile(XboxGames + "/Harbor/y", 4096000000ull);
            fs::remove_all(XboxGames + "/harbor");
        } else if (change == "add harbor") {
            MakeGame(XboxGames + "/harbor");
        }
        Window->RefreshXboxList();
        EXPECT_EQ(Texts(Window->XboxList), step.Entries) << change;
        EXPECT_EQ(Window->XboxFreeText, step.Free) << change;
        EXPECT_EQ(Window->XboxSpaceBar.GetPos(), step.Bar) << change;
    }
}

TEST_F(GameLists, EveryXboxEntryKeepsTheSizeOfItsOwnGame)
{
    // Listing order, sorted order and sizes all differ, so a record given to
    // the wrong entry shows.
    StandInConsole console;
    OpenWindow(console, 1000.0f);
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        const int tenths = (i * 17) % 40;
        const std::string name = "Game " + std::to_string(39 - i);
        WriteSparseFile(XboxGames + "/" + name + "/x", tenths * 102400000ull);
        expected.push_back("[" + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " gigs] " + name);
    }
    // Game 0 .. Game 39, by number.
    std::sort(expected.begin(), expected.end(),
              [&](const std::string& a, const std::string& b) { return Window->XboxList.Orders(a, b); });
    EXPECT_EQ(MainDlg::GameNameFromEntry(expected[2]), "Game 2");
    EXPECT_EQ(MainDlg::GameNameFromEntry(expected[10]), "Game 10");
    for (int refresh = 0; refresh < 2; ++refresh) {
        Window->RefreshXboxList();
        EXPECT_EQ(Texts(Window->XboxList), expected) << refresh;
        for (int i = 0; i < Window->XboxList.GetCount(); ++i) {
            const std::string text = Window->XboxList.GetText(i);
            EXPECT_EQ(FormatEntry(Window->XboxList.GetItemDataAs<EntrySize>(i)->Bytes, MainDlg::GameNameFromEntry(text)), text);
        }
    }
}

} // namespace
