// The window's way of sending an image as an image: Setup's two settings,
// kept in config.txt; the Options menu's Copy -> as image and as folder, and
// the refusal without a launcher.

#include "AppTestSupport.h"
#include "BootImageFixture.h"  // tests/xbe
#include "config/Config.h"
#include "platform/ui/Desktop.h"
#include "resources/ResourceIds.h"
#include "resources/Resources.h"
#include "xbe/XbeIdentity.h"

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace bootimage;

class AsImageWindow : public AppTest {};

// A missing folder gives an empty list instead of an exception. The names are sorted because the
// iterator's order is unspecified; capitals come first, so Harbor.1.iso precedes default.tbn.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(AsImageWindow, SetupKeepsTheWayAndTheLauncher)
{
    StandInConsole console;
    OpenWindow(console);
    const std::string launcher = Work / "attach.xbe";
    // The script has to be in place before the command below opens the dialog, as it plays the
    // user while the dialog is open.
    Runner.Expect(IDD_SETUP, [&](Dialog& d) {
        EXPECT_EQ(d.GetDlgItem(IDC_SETUP_SEND_AS)->GetWindowText(), "Copy images as folders");
        d.UserTypes(IDC_SETUP_LAUNCHER, launcher);
        d.UserClicks(IDC_SETUP_SEND_AS);
        EXPECT_EQ(d.GetDlgItem(IDC_SETUP_SEND_AS)->GetWindowText(), "Copy images as images");
        d.UserClicks(IDOK);
    });
    Window->Notify(Notification::Command, ID_OPTIONS_SETUP);
    const std::string written = ReadWholeFile(Work / "exec/config.txt");
    const std::string line = written.substr(0, written.find('\n'));
    // The ending ", 8.000000" is 10 characters long, so it has to start at size - 10. OpenWindow's
    // stream wrote the same figure as a plain 8, so the longer form shows that Setup rewrote the
    // line.
    EXPECT_EQ(line.find(", 8.000000"), line.size() - 10) << line;
    EXPECT_EQ(written, line + "\nsend=image\nlauncher=" + launcher);
    EXPECT_TRUE(theConfig->GetSendAsImage());
    EXPECT_EQ(theConfig->GetLauncherPath(), launcher);

    // Setup shows them again, and switching back writes the one line it was.
    Runner.Expect(IDD_SETUP, [&](Dialog& d) {
        EXPECT_EQ(d.GetDlgItem(IDC_SETUP_LAUNCHER)->GetWindowText(), launcher);
        EXPECT_EQ(d.GetDlgItem(IDC_SETUP_SEND_AS)->GetWindowText(), "Copy images as images");
        d.UserTypes(IDC_SETUP_LAUNCHER, "");
        d.UserClicks(IDC_SETUP_SEND_AS);
        d.UserClicks(IDOK);
    });
    Window->Notify(Notification::Command, ID_OPTIONS_SETUP);
    // With no launcher and the folder way, neither extra line is written, nor a line break after
    // the first.
    EXPECT_EQ(ReadWholeFile(Work / "exec/config.txt"), line);
}

TEST_F(AsImageWindow, CopyAsImageAndAsFolderFromTheMenu)
{
    StandInConsole console(StandInOptions::ForConsole("a"));
    OpenWindow(console);
    const GameImage image = MakeImage(LocalGames + "/Harbor.iso", 0);
    // The image was made after the window opened, so the list has to be read again before the
    // image can be selected.
    Window->RefreshLocalList();

    // Without a launcher: said, and nothing sent.
    Select(Window->LocalList, {"Harbor.iso"});
    Window->Notify(Notification::Command, ID_OPTIONS_COPY_AS_IMAGE);
    Settle();
    ASSERT_EQ(Messages.Texts().size(), 1u);
    EXPECT_NE(Messages.Texts()[0].find("Couldn't copy Harbor.iso as an image: it needs your console's launcher"),
              std::string::npos)
        << Messages.Texts()[0];
    EXPECT_FALSE(fs::exists(XboxGames + "/Harbor"));

    Save(Work / "attach.xbe", LauncherXbe());
    theConfig->SetLauncherPath(Work / "attach.xbe");
    Select(Window->LocalList, {"Harbor.iso"});
    Window->Notify(Notification::Command, ID_OPTIONS_COPY_AS_IMAGE);
    Settle();
    // The count is still 1 because the refusal above was never cleared: this copy added no
    // message.
    EXPECT_EQ(Messages.Texts().size(), 1u) << Messages.Texts().back();
    EXPECT_EQ(FolderNames(XboxGames + "/Harbor"),
              (std::vector<std::string>{"Harbor.1.iso", "default.tbn", "default.xbe"}));
    EXPECT_TRUE(BytesOf(XboxGames + "/Harbor/Harbor.1.iso") == FileSystemBytes(image, image.UsedBytes));
    EXPECT_EQ(ReadXbeIdentity(BytesOf(XboxGames + "/Harbor/default.xbe")).TitleIdText, "MS-004");
    // The Xbox's list shows the game, by the identity its launcher carries.
    EXPECT_EQ(Names(Window->XboxList), std::vector<std::string>{"Harbor"});

    // A game left on the Xbox would make the next copy ask about it, so it is removed and the list
    // read again.
    fs::remove_all(XboxGames + "/Harbor");
    Window->RefreshXboxList();
    // The setting is the opposite of the menu command, so a folder can only come from the command
    // overriding it.
    theConfig->SetSendAsImage(true);
    Select(Window->LocalList, {"Harbor.iso"});
    Window->Notify(Notification::Command, ID_OPTIONS_COPY_AS_FOLDER);
    Settle();
    EXPECT_EQ(FolderNames(XboxGames + "/Harbor"), (std::vector<std::string>{"default.xbe", "media"}));
    // Copy -> takes Setup's way.
    fs::remove_all(XboxGames + "/Harbor");
    Window->RefreshXboxList();
    Select(Window->LocalList, {"Harbor.iso"});
    // The setting is still on after the menu's copy as folder, so the button sends an image.
    Click(IDC_COPY_TO_XBOX);
    EXPECT_EQ(FolderNames(XboxGames + "/Harbor"),
              (std::vector<std::string>{"Harbor.1.iso", "default.tbn", "default.xbe"}));

    // An image's right-click menu offers the other way for once.
    fs::remove_all(XboxGames + "/Harbor");
    Window->RefreshXboxList();
    std::vector<std::string> offered;
    // The handler stands in for the menu on the screen: it notes the offered texts and returns the
    // command the user would pick.
    const PopupMenuHandler previous = SetPopupMenuHandler([&](const std::vector<MenuItemTemplate>& items) {
        for (const MenuItemTemplate& item : items)
            offered.push_back(item.Text);
        return ID_GAME_COPY_OTHER_WAY;
    });
    Window->UserRightClicks(IDC_LOCAL_LIST, 0);
    Settle();
    // The handler refers to a local of this test, so it must not outlive it.
    SetPopupMenuHandler(previous);
    // The setting is still to send images, so the other way is a folder; at() throws if fewer than
    // two items were offered.
    EXPECT_EQ(offered.at(1), "Copy to the Xbox as a folder");
    EXPECT_EQ(FolderNames(XboxGames + "/Harbor"), (std::vector<std::string>{"default.xbe", "media"}));
}

} // namespace
