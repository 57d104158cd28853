#include <sys/stat.h>

#include <filesystem>

#include "AppTestSupport.h"
#include "config/Config.h"
#include "resources/Resources.h"

namespace {

namespace fs = std::filesystem;

// Starts the tests from four local entries, three folders and one image, and three Xbox entries;
// the counts and name lists expected below follow from that.
class GameCommands : public AppTest {
protected:
    // The games are made after the window is opened, so it is the click on Update at the end that
    // brings them into both lists.
    void OpenWithGames(FtpTestServer& server)
    {
        OpenWindow(server);
        for (const char* game : {"Harbor", "Jade", "Kite"}) {
            MakeGame(LocalGames + "/" + game);
            MakeGame(XboxGames + "/" + game);
        }
        // Only the local side gets an image, and its upper-case extension has to be recognised for
        // it to be listed.
        WritePatternFile(LocalGames + "/GAME.ISO", 100);
        Click(IDC_UPDATE);
    }
    // Only queues the answer, so it must come before the click on Rename. The name is captured by
    // value because the handler runs after this call has returned.
    void TypeNewName(const std::string& name)
    {
        Runner.Expect(IDD_RENAME, [name](Dialog& d) {
            d.UserTypes(IDC_RENAME_NEW_NAME, name);
            d.UserClicks(IDOK);
        });
    }
};

TEST_F(GameCommands, LaunchSendsExecuteInTheGamesFolder)
{
    StandInConsole console({.Console = "a", .Execute = true});
    OpenWithGames(console);
    Select(Window->XboxList, {"Jade"});
    // Row 1 is Jade, as the rows are sorted: Harbor 0, Jade 1, Kite 2.
    Window->UserDoubleClicks(IDC_XBOX_LIST, 1);
    Settle();
    ASSERT_EQ(console.Executed().size(), 1u);
    EXPECT_EQ(console.Executed()[0].Folder, "/E/Games/Jade");
    EXPECT_EQ(console.Executed()[0].Argument, "default.xbe");
    EXPECT_TRUE(Messages.Texts().empty());

    // Two entries selected: the double-click sends nothing.
    Select(Window->XboxList, {"Harbor", "Kite"});
    // A bare notification that names no row, so the command has just the two selected entries to
    // go by.
    Window->Notify(Notification::DoubleClicked, IDC_XBOX_LIST);
    Settle();
    // The console's record is cumulative: the one entry is still the launch of Jade.
    EXPECT_EQ(console.Executed().size(), 1u);

    // The connection stays usable: a later command works.
    Window->RefreshXboxList();
    EXPECT_EQ(Window->XboxList.GetCount(), 3);
}

TEST_F(GameCommands, LaunchIntoAFolderThatIsGoneSendsNothingAndSaysNothing)
{
    StandInConsole console({.Console = "a", .Execute = true});
    OpenWithGames(console);
    // Removed after the listing, so the entry can still be selected while its folder is gone. An
    // execute sent in spite of the failed folder change would show up in Executed().
    fs::remove_all(XboxGames + "/Kite");
    Select(Window->XboxList, {"Kite"});
    Window->Notify(Notification::DoubleClicked, IDC_XBOX_LIST);
    Settle();
    EXPECT_TRUE(console.Executed().empty());
    EXPECT_TRUE(Messages.Texts().empty());
}

TEST_F(GameCommands, RenameNeedsExactlyOneSelectedEntry)
{
    StandInConsole console;
    OpenWithGames(console);
    // No entry and two entries, the cases on either side of the one that is accepted. No dialog is
    // queued, and none may be shown.
    for (const std::vector<std::string>& selection : {std::vector<std::string>{}, {"Harbor", "Jade"}}) {
        Select(Window->LocalList, selection);
        Select(Window->XboxList, selection);
        Click(IDC_RENAME_LOCAL);
        Click(IDC_RENAME_XBOX);
    }
    EXPECT_TRUE(Runner.Shown().empty());
}

TEST_F(GameCommands, RenameCancelledOrEmptyRenamesNothingButRefreshes)
{
    StandInConsole console;
    OpenWithGames(console);
    // Games added after the listing serve as markers: only a refresh can raise the counts from 4
    // to 5 locally and from 3 to 4 on the Xbox.
    MakeGame(LocalGames + "/New Local");
    MakeGame(XboxGames + "/New Xbox");
    Select(Window->LocalList, {"Harbor"});
    // Text is typed before Escape, so a rename that ignored the cancel would move Harbor to
    // "Typed".
    Runner.Expect(IDD_RENAME, [](Dialog& d) {
        d.UserTypes(IDC_RENAME_NEW_NAME, "Typed");
        d.UserPressesEscape();
    });
    Click(IDC_RENAME_LOCAL);
    Select(Window->XboxList, {"Harbor"});
    TypeNewName("");
    Click(IDC_RENAME_XBOX);
    // Both dialogs did open, so the unchanged folders come from the answers and not from a command
    // that never started.
    EXPECT_EQ(Runner.Shown(), (std::vector<int>{IDD_RENAME, IDD_RENAME}));
    EXPECT_TRUE(fs::exists(LocalGames + "/Harbor"));
    EXPECT_TRUE(fs::exists(XboxGames + "/Harbor"));
    // Both lists were refreshed all the same.
    EXPECT_EQ(Window->LocalList.GetCount(), 5);
    EXPECT_EQ(Window->XboxList.GetCount(), 4);
}

TEST_F(GameCommands, RenameOnBothSides)
{
    StandInConsole console;
    OpenWithGames(console);
    Select(Window->LocalList, {"Harbor"});
    TypeNewName("Harbor Deluxe");
    Click(IDC_RENAME_LOCAL);
    EXPECT_EQ(Names(Window->LocalList), (std::vector<std::string>{"GAME.ISO", "Harbor Deluxe", "Jade", "Kite"}));

    // Onto a taken name: nothing changes.
    Select(Window->LocalList, {"Jade"});
    TypeNewName("Kite");
    Click(IDC_RENAME_LOCAL);
    EXPECT_EQ(Names(Window->LocalList), (std::vector<std::string>{"GAME.ISO", "Harbor Deluxe", "Jade", "Kite"}));

    // An image renamed without ".iso" leaves the list.
    Select(Window->LocalList, {"GAME.ISO"});
    TypeNewName("game.bin");
    Click(IDC_RENAME_LOCAL);
    EXPECT_EQ(Names(Window->LocalList), (std::vector<std::string>{"Harbor Deluxe", "Jade", "Kite"}));

    Select(Window->XboxList, {"Kite"});
    TypeNewName("Kite Runner");
    Click(IDC_RENAME_XBOX);
    // A file deep inside the game is checked, as the whole tree has to move with the folder's
    // name.
    EXPECT_TRUE(fs::exists(XboxGames + "/Kite Runner/media/intro.wmv"));
    EXPECT_EQ(Names(Window->XboxList), (std::vector<std::string>{"Harbor", "Jade", "Kite Runner"}));
}

TEST_F(GameCommands, DeleteSeveralXboxGames)
{
    StandInConsole console({.Console = "a"});
    OpenWithGames(console);
    Select(Window->XboxList, {"Harbor", "Kite"});
    fs::remove_all(XboxGames + "/Kite");  // already gone: costs only the attempt
    Click(IDC_DELETE_XBOX);
    EXPECT_FALSE(fs::exists(XboxGames + "/Harbor"));
    EXPECT_TRUE(fs::exists(XboxGames + "/Jade/default.xbe"));
    // Kite leaves the list as well, although there was nothing left of it to delete.
    EXPECT_EQ(Names(Window->XboxList), std::vector<std::string>{"Jade"});
    EXPECT_TRUE(Messages.Texts().empty());
}

TEST_F(GameCommands, DeleteLocalTakesImagesAsFilesAndFoldersAsTrees)
{
    StandInConsole console;
    OpenWithGames(console);
    // Nested empty folders have to go too, not just folders that hold files.
    fs::create_directories(LocalGames + "/Harbor/empty/deeper");
    Select(Window->LocalList, {"GAME.ISO", "Harbor"});
    Click(IDC_DELETE_LOCAL);  // hidden, but the command exists
    EXPECT_FALSE(fs::exists(LocalGames + "/GAME.ISO"));
    EXPECT_FALSE(fs::exists(LocalGames + "/Harbor"));
    EXPECT_EQ(Names(Window->LocalList), (std::vector<std::string>{"Jade", "Kite"}));
}

TEST_F(GameCommands, DeleteAsksOnceForTheSelectionSayingWhichSide)
{
    StandInConsole console({.Console = "a"});
    OpenWithGames(console);
    // This one answer serves all four questions below.
    Messages.Answer(IDNO);
    Select(Window->XboxList, {"Harbor", "Kite"});
    Click(IDC_DELETE_XBOX);
    Select(Window->LocalList, {"GAME.ISO", "Jade"});
    Click(IDC_DELETE_LOCAL);
    Select(Window->XboxList, {"Jade"});
    Click(IDC_DELETE_XBOX);
    Select(Window->LocalList, {"Kite"});
    Click(IDC_DELETE_LOCAL);
    // One selected game is called by its name, several by their number. The side decides between a
    // final delete and a move to the Trash.
    EXPECT_EQ(Messages.Questions(), (std::vector<std::string>{
                                        "Delete 2 games from the Xbox? This cannot be undone.",
                                        "Move 2 games to the Trash?",
                                        "Delete Jade from the Xbox? This cannot be undone.",
                                        "Move Kite to the Trash?",
                                    }));
    EXPECT_EQ(Names(Window->XboxList), (std::vector<std::string>{"Harbor", "Jade", "Kite"}));
    EXPECT_EQ(Names(Window->LocalList), (std::vector<std::string>{"GAME.ISO", "Harbor", "Jade", "Kite"}));
    EXPECT_TRUE(fs::exists(XboxGames + "/Harbor/default.xbe"));
    EXPECT_TRUE(fs::exists(LocalGames + "/GAME.ISO"));
    EXPECT_TRUE(Messages.Texts().empty());
    // rfind with position 0 matches only at the start, so this checks that no command begins with
    // RMD.
    for (const std::string& command : console.Commands())
        EXPECT_NE(command.rfind("RMD", 0), 0u) << command;
}

// A local delete moves the game to the desktop's Trash, from where the file
// manager can put it back: its files, and where it came from.
TEST_F(GameCommands, ALocalDeleteMovesTheGamesToTheTrash)
{
    StandInConsole console;
    OpenWithGames(console);
    const std::string trash = Work / "data/Trash";
    Select(Window->LocalList, {"GAME.ISO", "Harbor"});
    Click(IDC_DELETE_LOCAL);
    EXPECT_EQ(Messages.Questions(), std::vector<std::string>{"Move 2 games to the Trash?"});
    EXPECT_FALSE(fs::exists(LocalGames + "/GAME.ISO"));
    EXPECT_FALSE(fs::exists(LocalGames + "/Harbor"));
    EXPECT_TRUE(fs::exists(trash + "/files/GAME.ISO"));
    EXPECT_TRUE(fs::exists(trash + "/files/Harbor/default.xbe"));
    const std::string info = ReadWholeFile(trash + "/info/Harbor.trashinfo");
    // The path is made canonical first, since the Trash records the resolved location of the
    // folder.
    std::string from = fs::canonical(LocalGames).string() + "/Harbor";
    from.replace(from.find(' '), 1, "%20");  // "local games": a URL-encoded path
    EXPECT_NE(info.find("Path=" + from + "\n"), std::string::npos) << info;
    EXPECT_EQ(Names(Window->LocalList), (std::vector<std::string>{"Jade", "Kite"}));
    EXPECT_TRUE(Messages.Texts().empty());
}

TEST_F(GameCommands, RenameOffersTheCurrentNameAndKeepingItRenamesNothing)
{
    StandInConsole console;
    OpenWithGames(console);
    // Filled by reference from the handlers, so it has to outlive both clicks.
    std::vector<std::string> offered;
    for (int i = 0; i < 2; ++i)
        Runner.Expect(IDD_RENAME, [&](Dialog& d) {
            offered.push_back(d.GetDlgItem(IDC_RENAME_NEW_NAME)->GetWindowText());
            EXPECT_EQ(d.GetFocus(), IDC_RENAME_NEW_NAME);
            d.UserPressesEnter();
        });
    Select(Window->LocalList, {"Jade"});
    Click(IDC_RENAME_LOCAL);
    Select(Window->XboxList, {"Kite"});
    Click(IDC_RENAME_XBOX);
    EXPECT_EQ(offered, (std::vector<std::string>{"Jade", "Kite"}));
    EXPECT_TRUE(fs::exists(LocalGames + "/Jade/default.xbe"));
    EXPECT_TRUE(fs::exists(XboxGames + "/Kite/default.xbe"));
    // RNFR opens an FTP rename, so its absence shows that the unchanged name was dropped before
    // anything was sent.
    for (const std::string& command : console.Commands())
        EXPECT_NE(command.rfind("RNFR", 0), 0u) << command;
}

} // namespace
