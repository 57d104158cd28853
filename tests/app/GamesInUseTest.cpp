// What can be done with a game while copies use it, and a game's context
// menu.
#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "platform/ui/Desktop.h"

namespace {

namespace fs = std::filesystem;

class GamesInUseWindow : public AppTest {
protected:
    // Big (a sparse game of 3 GiB: its copy runs for a while), Cove and Jade
    // on the PC; Jade on the Xbox.
    void MakeGames(FtpTestServer& server)
    {
        OpenWindow(server);
        for (const char* game : {"Big", "Cove"}) {
            fs::create_directories(LocalGames + "/" + game);
            std::ofstream(LocalGames + "/" + game + "/data.bin").close();
            fs::resize_file(LocalGames + "/" + game + "/data.bin", 3ull << 30);
        }
        MakeGame(LocalGames + "/Jade");
        MakeGame(XboxGames + "/Jade");
        Click(IDC_UPDATE);
    }
};

TEST_F(GamesInUseWindow, AGameACopyUsesIsNeitherRenamedNorDeletedUntilTheCopyIsDone)
{
    StandInConsole console;
    MakeGames(console);
    Select(Window->LocalList, {"Big"});
    Window->UserClicks(IDC_COPY_TO_XBOX);
    ASSERT_TRUE(Loop.PumpUntil([&] { return Window->FileText == "data.bin"; }));
    Select(Window->LocalList, {"Cove"});
    Window->UserClicks(IDC_COPY_TO_XBOX);   // queued behind Big's
    EXPECT_EQ(Window->StatusText, "Copying... (1 copy queued)");

    // No Rename dialog opens for them (the runner has none to play), and nothing moves.
    for (const char* game : {"Big", "Cove"}) {
        Messages.Clear();
        Select(Window->LocalList, {game});
        Window->UserClicks(IDC_RENAME_LOCAL);
        Window->OnDeleteLocal();
        EXPECT_EQ(Messages.Texts(), (std::vector<std::string>{
                                        std::string(game) + " is being copied: it can be renamed once the copy is done.",
                                        std::string(game) + " is being copied: it can be deleted once the copy is done.",
                                    }));
        EXPECT_TRUE(Messages.Questions().empty());
        EXPECT_TRUE(fs::exists(LocalGames + "/" + game + "/data.bin"));
    }
    // A selection that holds both: the game in use is said, the other asked about.
    Messages.Clear();
    Messages.Answer(IDNO);
    Select(Window->LocalList, {"Big", "Jade"});
    Window->OnDeleteLocal();
    EXPECT_EQ(Messages.Texts(),
              std::vector<std::string>{"Big is being copied: it can be deleted once the copy is done."});
    EXPECT_EQ(Messages.Questions(), std::vector<std::string>{"Move Jade to the Trash?"});

    Messages.Clear();
    Window->UserClicks(IDC_CANCEL_JOB);   // Big stops; Cove's copy runs then
    Settle();
    EXPECT_TRUE(fs::exists(XboxGames + "/Cove/data.bin"));
    Messages.Clear();
    Messages.Answer(IDYES);
    Select(Window->LocalList, {"Big", "Cove"});
    Window->OnDeleteLocal();
    EXPECT_EQ(Messages.Questions(), std::vector<std::string>{"Move 2 games to the Trash?"});
    EXPECT_FALSE(fs::exists(LocalGames + "/Big"));
    EXPECT_FALSE(fs::exists(LocalGames + "/Cove"));
}

// The menu a right-click opens: what it offers on each side, greyed where
// it cannot act, and what a choice does.
TEST_F(GamesInUseWindow, AGamesMenuOffersWhatCanBeDoneWithIt)
{
    StandInConsole console({.Console = "a", .Execute = true});
    MakeGames(console);
    std::vector<std::vector<MenuItemTemplate>> offered;
    int choice = 0;
    const PopupMenuHandler previous = SetPopupMenuHandler([&](const std::vector<MenuItemTemplate>& items) {
        offered.push_back(items);
        return choice;
    });
    std::vector<std::string> shown;
    const FileManagerHandler previousManager = SetFileManagerHandler([&](const std::string& path) {
        shown.push_back(path);
        return true;
    });
    const auto menu = [&](int list, int row, int chosen) {
        choice = chosen;
        Window->UserRightClicks(list, row);
        Settle();
        std::vector<std::string> texts;
        for (const MenuItemTemplate& item : offered.back())
            texts.push_back(item.Text + (item.Grayed ? " (grey)" : ""));
        return texts;
    };
    // Local: Big, Cove, Jade; a right-click outside the selection selects the game.
    Select(Window->LocalList, {"Big", "Cove"});
    EXPECT_EQ(menu(IDC_LOCAL_LIST, 0, 0), (std::vector<std::string>{"Copy to the Xbox", "Rename... (grey)",
                                                                     "Move to the Trash...",
                                                                     "Show in the file manager (grey)"}));
    EXPECT_EQ(Window->LocalList.GetSelCount(), 2) << "Big was part of the selection";
    EXPECT_EQ(menu(IDC_LOCAL_LIST, 2, ID_GAME_SHOW), (std::vector<std::string>{"Copy to the Xbox", "Rename...",
                                                                                "Move to the Trash...",
                                                                                "Show in the file manager"}));
    EXPECT_EQ(Names(Window->LocalList).at(Window->LocalList.GetSelItems().at(0)), "Jade");
    EXPECT_EQ(shown, std::vector<std::string>{LocalGames + "/Jade"});

    EXPECT_EQ(menu(IDC_XBOX_LIST, 0, ID_GAME_LAUNCH),
              (std::vector<std::string>{"Copy to this PC", "Rename...", "Delete...", "Launch"}));
    ASSERT_EQ(console.Executed().size(), 1u);
    EXPECT_EQ(console.Executed()[0].Folder, "/E/Games/Jade");
    Messages.Answer(IDNO);
    menu(IDC_XBOX_LIST, 0, ID_GAME_DELETE);
    EXPECT_EQ(Messages.Questions(), std::vector<std::string>{"Delete Jade from the Xbox? This cannot be undone."});
    // A grey item cannot be chosen; a click below the rows with nothing selected opens nothing.
    Select(Window->LocalList, {"Big", "Cove"});
    menu(IDC_LOCAL_LIST, 0, ID_GAME_SHOW);
    EXPECT_EQ(shown.size(), 1u);
    Select(Window->XboxList, {});
    const size_t menus = offered.size();
    Window->UserRightClicks(IDC_XBOX_LIST, -1);
    EXPECT_EQ(offered.size(), menus);
    SetPopupMenuHandler(previous);
    SetFileManagerHandler(previousManager);
    EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
}

} // namespace
