// The main window under offscreen Qt, started the way the program starts it.
// Tests run in their own processes under CTest; the settings record is the
// process's one theConfig.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "app/MainApp.h"
#include "app/MainDlg.h"
#include "config/Config.h"
#include "platform/fs/CurrentDirectory.h"
#include "platform/ui/qt/DialogUnits.h"
#include "platform/ui/qt/QtPlatform.h"
#include "resources/Resources.h"

namespace {

namespace fs = std::filesystem;

// Opens the main window through RunWindow and plays a user with mouse, menus and dialogs, from the
// first look of the window to copying, launching, renaming and a console that is gone. The scripts
// run while the window is open, and RunWindow returns once it has closed, so the results on disk
// and the recorded messages can be checked after it. Where a console is used, config.txt is
// written before the window starts, and Update is clicked and waited for before the lists are
// read. A script for a further dialog is registered before the step that opens it.
TEST_F(MainWindow, OpensFromItsTemplateWithEveryControlAndTheMenuAndEmptyLists)
{
    // Set by the script, so the test also fails if the window never opened and none of the checks
    // below ran.
    bool ran = false;
    RunWindow([&](Dialog& dialog, QtDialogView& view) {
        ran = true;
        const DialogTemplate& t = DialogResource(IDD_MAIN);
        const DialogUnits units(view.font());
        // Template positions start below the menu bar, so its height is added to the window and
        // every control is moved down by it.
        const int top = view.MenuBarWidget()->height();
        EXPECT_EQ(view.size(), QSize(units.X(352), units.Y(230) + top));
        EXPECT_TRUE(view.windowTitle().startsWith(QStringLiteral("quaylift ")));
        EXPECT_TRUE(view.windowTitle().endsWith(QStringLiteral(" Quaylift")));
        for (const ControlTemplate& c : t.Controls) {
            // Fixed labels share this id, so a lookup by id could not tell them apart.
            if (c.Id == IDC_STATIC)
                continue;
            QWidget* widget = view.Widget(c.Id);
            ASSERT_NE(widget, nullptr) << c.Id;
            EXPECT_EQ(widget->geometry(), units.Rect(c.X, c.Y, c.Width, c.Height).translated(0, top)) << c.Id;
            // The button for deleting on the PC is the one control that exists but stays hidden.
            EXPECT_EQ(widget->isVisible(), c.Id != IDC_DELETE_LOCAL) << c.Id;
            EXPECT_EQ(widget->isEnabled(), c.Id != IDC_CANCEL_JOB) << c.Id << ": Cancel waits for a job";
        }
        for (int id : {IDC_LOCAL_LIST, IDC_XBOX_LIST})
            EXPECT_EQ(ControlWidget<QListWidget>(view, id)->count(), 0);
        for (int id : {IDC_LOCAL_FREE_TEXT, IDC_XBOX_FREE_TEXT, IDC_SELECTION_TEXT, IDC_FILE_TEXT, IDC_GAME_TEXT,
                       IDC_COUNT_TEXT, IDC_STATUS_TEXT}) {
            EXPECT_EQ(ControlWidget<QLineEdit>(view, id)->text(), QString()) << id;
            EXPECT_TRUE(ControlWidget<QLineEdit>(view, id)->isReadOnly()) << id;
        }
        for (int id : {IDC_FILE_BAR, IDC_GAME_BAR, IDC_OVERALL_BAR, IDC_LOCAL_SPACE_BAR, IDC_XBOX_SPACE_BAR})
            EXPECT_EQ(ControlWidget<QProgressBar>(view, id)->value(), 0) << id;

        const auto menus = view.MenuBarWidget()->actions();
        ASSERT_EQ(menus.size(), 1);
        EXPECT_EQ(menus[0]->text(), QStringLiteral("&Options"));
        const auto items = menus[0]->menu()->actions();
        ASSERT_EQ(items.size(), 4);
        EXPECT_EQ(items[0]->text(), QStringLiteral("Setup"));
        EXPECT_EQ(items[1]->text(), QStringLiteral("Copy -> as image"));
        EXPECT_EQ(items[2]->text(), QStringLiteral("Copy -> as folder"));
        EXPECT_EQ(items[3]->text(), QStringLiteral("About"));

        const auto system = dialog.GetSystemMenu(false)->Items();
        ASSERT_EQ(system.size(), 2u);
        EXPECT_TRUE(system[0].Separator);
        EXPECT_EQ(system[1].Text, "&About quaylift...");
        EXPECT_EQ(system[1].CommandId, 0x0010);
        SaveScreenshot(view, QStringLiteral("main-window"));
        Close(view);
    });
    EXPECT_TRUE(ran);
}

// A first start opens Setup over the window by itself. Saved, the settings
// are there and nothing more is said; left without saving, the window says
// where Setup is, once.
TEST_F(MainWindow, WithoutConfigTxtOpensSetupOverTheWindow)
{
    const struct {
        bool save;
        std::vector<std::string> messages;
    } rows[] = {
        // The record stays loaded once read: the row that does not save goes first.
        {false, {"Please run Options->Setup"}},
        {true, {}},
    };
    for (const auto& row : rows) {
        // Makes every row a first start. Removing a file that is not there is no error.
        std::filesystem::remove(Folder + "/config.txt");
        Messages.Clear();
        bool asked = false;
        // Registered before RunWindow, because Setup opens without any action by the main window's
        // script.
        ExpectDialog(IDD_SETUP, [&](Dialog& setup, QtDialogView& view) {
            asked = true;
            EXPECT_EQ(setup.GetFocus(), IDC_SETUP_LOCAL_DIRECTORY);
            if (!row.save) {
                // Cancel closes Setup, so the script may return early without leaving its dialog
                // open.
                ClickButton(view, IDCANCEL);
                return;
            }
            TypeInto(view, IDC_SETUP_LOCAL_DIRECTORY, QString::fromStdString(Folder));
            TypeInto(view, IDC_SETUP_XBOX_IP, QStringLiteral("127.0.0.1:1"));
            ClickButton(view, IDOK);
        });
        RunWindow([&](Dialog&, QtDialogView& view) {
            // Setup and the message may come after the window is active, hence the wait of up to
            // 10 seconds. Testing asked as well matters for the saving row: its expected list is
            // empty and would match before Setup had even opened.
            EXPECT_TRUE(QTest::qWaitFor([&] { return asked && Messages.Texts() == row.messages; }, 10000))
                << "save " << row.save;
            Close(view);
        });
        EXPECT_TRUE(asked);
        // Compared again after the window has closed, so a message repeated later is caught too.
        EXPECT_EQ(Messages.Texts(), row.messages);
        EXPECT_EQ(theConfig->IsLoaded(), row.save);
    }
}

TEST_F(MainWindow, WithConfigTxtInTheStartFolderShowsNoMessageAndEmptyLists)
{
    std::ofstream(Folder + "/config.txt") << Folder << ", /E/Games, xbox, xbox, 127.0.0.1:1, 8.000000";
    // A game folder is there to be found, yet the PC list has to stay empty: opening the window
    // lists nothing until an update is asked for.
    fs::create_directory(Folder + "/Some Game");
    RunWindow([&](Dialog&, QtDialogView& view) {
        EXPECT_TRUE(Messages.Texts().empty());
        EXPECT_EQ(ControlWidget<QListWidget>(view, IDC_LOCAL_LIST)->count(), 0);
        Close(view);
    });
    EXPECT_TRUE(theConfig->IsLoaded());
    // SetUp made Folder the current directory before the start, and the settings must have kept
    // it.
    EXPECT_EQ(theConfig->GetExecDirectory(), Folder);
}

TEST_F(MainWindow, AboutOpensFromTheMenuAndFromTheContextMenu)
{
    int abouts = 0;
    // Shared by both ways to About. One ExpectDialog plays one dialog, so it is registered again
    // before the second.
    auto closeAbout = [&](Dialog&, QtDialogView& about) {
        ++abouts;
        EXPECT_EQ(about.windowTitle(), QStringLiteral("About quaylift"));
        ClickButton(about, IDOK);
    };
    RunWindow([&](Dialog&, QtDialogView& view) {
        ExpectDialog(IDD_ABOUTBOX, closeAbout);
        // Entry 3 is About. The trigger returns only after the dialog has closed, so the count can
        // be checked on the next line.
        view.MenuBarWidget()->actions()[0]->menu()->actions()[3]->trigger();
        EXPECT_EQ(abouts, 1);

        // Right-click on the window: the system-menu items, About below a separator.
        ExpectDialog(IDD_ABOUTBOX, closeAbout);
        // ShowSystemMenu does not return while its popup is open. The timer is therefore started
        // first and fires inside the menu's own event loop, where the popup can be reached.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // A failed ASSERT leaves only this callback, with the menu still open; the watcher of
            // unanswered windows then closes it.
            ASSERT_NE(menu, nullptr);
            const auto actions = menu->actions();
            ASSERT_EQ(actions.size(), 2);
            EXPECT_TRUE(actions[0]->isSeparator());
            EXPECT_EQ(actions[1]->text(), QStringLiteral("&About quaylift..."));
            actions[1]->trigger();
            // Triggering an action from code does not close the popup, and ShowSystemMenu waits
            // until it is closed.
            menu->close();
        });
        view.ShowSystemMenu(view.mapToGlobal(QPoint(10, 100)));
        EXPECT_EQ(abouts, 2);
        Close(view);
    });
    EXPECT_EQ(abouts, 2);
}

} // namespace

#include "app/TransferJob.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"

namespace {

TEST_F(MainWindow, SelectingTwoGamesAndPressingCopySendsBoth)
{
    StandInConsole console({.Console = "a"});
    const std::string local = Folder + "/games";
    WritePatternFile(local + "/Harbor/default.xbe", 5000);
    WritePatternFile(local + "/Harbor/media/a.wmv", 100000);
    WritePatternFile(local + "/Jade/default.xbe", 8192);
    WritePatternFile(local + "/Kite/default.xbe", 1);
    // The console's folder starts without games, so the two rows counted after the copy can only
    // come from it.
    MakeFolders(console.Root() + "/E/Games");
    std::ofstream(Folder + "/config.txt") << local << ", /E/Games, " << console.User() << ", " << console.Password()
                                           << ", " << console.Address() << ", 8";
    RunWindow([&](Dialog&, QtDialogView& view) {
        ClickButton(view, IDC_UPDATE);
        ASSERT_TRUE(WaitForOperations());
        auto* list = ControlWidget<QListWidget>(view, IDC_LOCAL_LIST);
        ASSERT_EQ(list->count(), 3);
        // Clicks the middle of a row the way a mouse would, with the given keys held, so the
        // list's own selection rules apply.
        const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(list->item(row)).center());
        };
        click(0, Qt::NoModifier);        // Harbor
        // Control adds this row to the selection. Harbor in row 0 stays selected and Jade in row 1
        // is left out.
        click(2, Qt::ControlModifier);   // Kite
        SaveScreenshot(view, QStringLiteral("main-window-selection"));
        ClickButton(view, IDC_COPY_TO_XBOX);
        ASSERT_TRUE(WaitForCopyJobs(60));
        // Update is not clicked again: the copy itself has to bring the Xbox list up to date.
        EXPECT_EQ(ControlWidget<QListWidget>(view, IDC_XBOX_LIST)->count(), 2);
        SaveScreenshot(view, QStringLiteral("main-window-after-copy"));
        Close(view);
    });
    EXPECT_TRUE(SameFileContent(local + "/Harbor/media/a.wmv", console.Root() + "/E/Games/Harbor/media/a.wmv"));
    EXPECT_TRUE(SameFileContent(local + "/Kite/default.xbe", console.Root() + "/E/Games/Kite/default.xbe"));
    // Jade was in the list but not selected, so it must not have been sent.
    EXPECT_FALSE(PathExists(console.Root() + "/E/Games/Jade"));
    EXPECT_TRUE(Messages.Texts().empty());
}

} // namespace

namespace {

TEST_F(MainWindow, DoubleClickLaunchesAndRenameAsksForTheNewName)
{
    StandInConsole console({.Console = "a", .Execute = true});
    WritePatternFile(console.Root() + "/E/Games/Harbor/default.xbe", 100);
    WritePatternFile(console.Root() + "/E/Games/Jade/default.xbe", 100);
    std::ofstream(Folder + "/config.txt") << Folder << ", /E/Games, " << console.User() << ", " << console.Password()
                                           << ", " << console.Address() << ", 8";
    RunWindow([&](Dialog&, QtDialogView& view) {
        ClickButton(view, IDC_UPDATE);
        ASSERT_TRUE(WaitForOperations());
        auto* xbox = ControlWidget<QListWidget>(view, IDC_XBOX_LIST);
        ASSERT_EQ(xbox->count(), 2);
        const QPoint jade = xbox->visualItemRect(xbox->item(1)).center();
        // The plain click selects Jade before the double click launches it. The same selection is
        // what the Rename button works on further down.
        QTest::mouseClick(xbox->viewport(), Qt::LeftButton, Qt::NoModifier, jade);
        QTest::mouseDClick(xbox->viewport(), Qt::LeftButton, Qt::NoModifier, jade);
        ASSERT_TRUE(WaitForOperations());
        // Exactly one launch for the double click; the check also guards the two reads of entry 0
        // below.
        ASSERT_EQ(console.Executed().size(), 1u);
        EXPECT_EQ(console.Executed()[0].Folder, "/E/Games/Jade");
        EXPECT_EQ(console.Executed()[0].Argument, "default.xbe");

        // Return closes the dialog with the new name, so the script does not end with the dialog
        // still open.
        ExpectDialog(IDD_RENAME, [](Dialog&, QtDialogView& rename) {
            TypeInto(rename, IDC_RENAME_NEW_NAME, QStringLiteral("Jade Empire"));
            PressKey(rename, Qt::Key_Return);
        });
        ClickButton(view, IDC_RENAME_XBOX);
        ASSERT_TRUE(WaitForOperations());
        // Still two rows: the new name takes the place of the old one and is not added beside it.
        ASSERT_EQ(xbox->count(), 2);
        // The 100 bytes of the game round to 0.0 gigs, and "Jade Empire" still sorts after Harbor,
        // in row 1.
        EXPECT_EQ(xbox->item(1)->text(), QStringLiteral("[0.0 gigs] Jade Empire"));
        Close(view);
    });
    EXPECT_TRUE(PathExists(console.Root() + "/E/Games/Jade Empire/default.xbe"));
    EXPECT_TRUE(Messages.Texts().empty());
}

} // namespace

namespace {

// The first connection fails (no server listens any more), a failed ASSERT
// ends the script with the window open: the test fails instead of waiting
// forever in the window, and says why.
TEST_F(MainWindow, AFailedAssertWithTheXboxGoneEndsTheTest)
{
    StandInConsole console;
    WritePatternFile(console.Root() + "/E/Games/Harbor/default.xbe", 100);
    std::ofstream(Folder + "/config.txt") << Folder << ", /E/Games, " << console.User() << ", " << console.Password()
                                           << ", " << console.Address() << ", 8";
    // Stopped only after its address has been written to config.txt, so the program tries a real
    // address where nothing answers.
    console.Kill();
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        RunWindow([&](Dialog&, QtDialogView& view) {
            ClickButton(view, IDC_UPDATE);
            // This has to hold even without a console: a failed connection must end its operation
            // and not leave it running.
            ASSERT_TRUE(WaitForOperations());
            // Meant to fail: the list is empty, so the script returns here and never reaches
            // Close.
            ASSERT_EQ(ControlWidget<QListWidget>(view, IDC_XBOX_LIST)->count(), 1);
            Close(view);
        });
    }
    // The reporter has gone out of scope, so failures from here on count for this test again. Two
    // were caught: first the ASSERT in the script, then the report about the window left open.
    // Stopping on another number keeps the reads below within range.
    ASSERT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures.GetTestPartResult(0).fatally_failed());
    EXPECT_NE(std::string(failures.GetTestPartResult(1).message()).find("returned with the window still open"),
              std::string::npos)
        << failures.GetTestPartResult(1).message();
    // One attempt gives one message, and its text must name the refused connection.
    ASSERT_EQ(Messages.Texts().size(), 1u);
    EXPECT_NE(Messages.Texts()[0].find("refused the connection"), std::string::npos) << Messages.Texts()[0];
}

} // namespace
