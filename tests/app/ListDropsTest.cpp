// What a drop on a list does: games of the other list dragged onto it start
// the copy that way; folders and images from a file manager dropped on the
// local list are offered for copying to the Xbox, from where they lie.
#include <filesystem>

#include "AppTestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string Fixtures = QUAYLIFT_XISO_FIXTURES;

class ListDrops : public AppTest {
protected:
    // Harbor and Jade on the PC, Kite on the Xbox.
    void MakeGames(FtpTestServer& server)
    {
        OpenWindow(server);
        // Each case starts from these alone.
        fs::remove_all(LocalGames);
        fs::create_directories(LocalGames);
        MakeGame(LocalGames + "/Harbor");
        MakeGame(LocalGames + "/Jade");
        MakeGame(XboxGames + "/Kite");
        Click(IDC_UPDATE);
    }
};

TEST_F(ListDrops, GamesDraggedOntoTheOtherListAreCopiedThatWay)
{
    struct Case {
        const char* what;
        int from, to;
        std::vector<std::string> dragged;
        std::vector<std::string> local, xbox;  // the lists afterwards
    };
    const Case cases[] = {
        {"PC to Xbox", IDC_LOCAL_LIST, IDC_XBOX_LIST, {"Harbor", "Jade"}, {"Harbor", "Jade"}, {"Harbor", "Jade", "Kite"}},
        {"Xbox to PC", IDC_XBOX_LIST, IDC_LOCAL_LIST, {"Kite"}, {"Harbor", "Jade", "Kite"}, {"Kite"}},
        {"onto its own list", IDC_LOCAL_LIST, IDC_LOCAL_LIST, {"Harbor"}, {"Harbor", "Jade"}, {"Kite"}},
        {"nothing selected", IDC_LOCAL_LIST, IDC_XBOX_LIST, {}, {"Harbor", "Jade"}, {"Kite"}},
    };
    for (const Case& c : cases) {
        StandInConsole console;
        MakeGames(console);
        Select(c.from == IDC_LOCAL_LIST ? Window->LocalList : Window->XboxList, c.dragged);
        Window->UserDragsEntries(c.from, c.to);
        Settle();
        EXPECT_EQ(Names(Window->LocalList), c.local) << c.what;
        EXPECT_EQ(Names(Window->XboxList), c.xbox) << c.what;
        for (const std::string& game : c.dragged)
            if (c.from != c.to)
                EXPECT_TRUE(SameTree(LocalGames + "/" + game, XboxGames + "/" + game)) << c.what << ": " << game;
        EXPECT_TRUE(Messages.Questions().empty()) << c.what << ": " << Messages.Questions().front();
        EXPECT_TRUE(Messages.Texts().empty()) << c.what << ": " << Messages.Texts().front();
    }
}

// Dropped files are asked about once, naming them (and where they are when
// that is not the local games folder); the copy reads them where they are,
// so the local folder gets nothing. A file that is no game is said.
TEST_F(ListDrops, FilesDroppedOnTheLocalListAreOfferedForTheXbox)
{
    struct Case {
        const char* what;
        bool outside;           // from a folder other than the local games folder
        int answer;
        std::vector<std::string> dropped;
        std::string question;   // "{}" stands for the folder they are in
        std::vector<std::string> xbox;
        std::string message;
    };
    const Case cases[] = {
        {"from the games folder", false, IDYES, {"Harbor"}, "Copy Harbor to the Xbox?", {"Harbor", "Kite"}, ""},
        {"from elsewhere", true, IDYES, {"Lark", "Mole.iso"}, "Copy Lark and Mole.iso from {} to the Xbox?",
         {"Kite", "Lark", "Mole"}, ""},
        {"answered No", true, IDNO, {"Lark"}, "Copy Lark from {} to the Xbox?", {"Kite"}, ""},
        {"no game", true, IDYES, {"Lark", "notes.txt"}, "Copy Lark and notes.txt from {} to the Xbox?",
         {"Kite", "Lark"}, "Couldn't copy notes.txt: it is neither a game folder nor an .iso image."},
    };
    for (const Case& c : cases) {
        StandInConsole console;
        MakeGames(console);
        const std::string elsewhere = Work.Path() + "/Downloads";
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        MakeGame(elsewhere + "/Lark");
        fs::copy_file(Fixtures + "/nested.iso", elsewhere + "/Mole.iso");
        WriteTextFile(elsewhere + "/notes.txt", "not a game");
        std::vector<std::string> paths;
        for (const std::string& name : c.dropped)
            paths.push_back((c.outside ? elsewhere : LocalGames) + "/" + name);
        Messages.Answer(c.answer);
        Window->UserDropsFiles(IDC_LOCAL_LIST, paths);
        Settle();
        std::string question = c.question;
        if (const size_t at = question.find("{}"); at != std::string::npos)
            question.replace(at, 2, elsewhere);
        EXPECT_EQ(Messages.Questions(), std::vector<std::string>{question}) << c.what;
        EXPECT_EQ(Names(Window->XboxList), c.xbox) << c.what;
        EXPECT_EQ(Names(Window->LocalList), (std::vector<std::string>{"Harbor", "Jade"})) << c.what;
        if (c.answer == IDYES && c.outside) {
            EXPECT_TRUE(SameTree(elsewhere + "/Lark", XboxGames + "/Lark")) << c.what;
            EXPECT_FALSE(fs::exists(LocalGames + "/Lark")) << c.what;
        }
        EXPECT_EQ(Messages.Texts(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
            << c.what;
        // Nothing dropped on the Xbox list is taken from outside.
        Messages.Clear();
        Window->UserDropsFiles(IDC_XBOX_LIST, paths);
        Settle();
        EXPECT_TRUE(Messages.Questions().empty()) << c.what;
    }
}

} // namespace
