// The main window from the keyboard alone, under offscreen Qt, against the
// stand-in console.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "app/MainDlg.h"
#include "tests/harness/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class Keyboard : public MainWindow {
protected:
    // Harbor, Jade and Kite on the PC (Kite with a sparse file of 3 gigs, 3,072,000,000 bytes);
    // Harbor and Jade on the console.
    void MakeGames(FtpTestServer& server)
    {
        Local = Folder + "/games";
        // The folder on this machine that the server shows as E/Games, so tests can check the
        // console's side with plain file calls.
        Xbox = server.Root() + "/E/Games";
        for (const char* game : {"Harbor", "Jade", "Kite"})
            WritePatternFile(Local + "/" + game + "/default.xbe", 2000);
        // resize_file needs an existing file, so an empty one is made first, in the folder the
        // loop above has filled.
        std::ofstream(Local + "/Kite/media.bin").close();
        fs::resize_file(Local + "/Kite/media.bin", 3072000000);
        // Kite is left out here, so the two lists differ in length (3 and 2) and a mix-up of the
        // lists shows.
        for (const char* game : {"Harbor", "Jade"})
            WritePatternFile(Xbox + "/" + game + "/default.xbe", 1000);
        WriteConfig(server, Local);
    }
    // Clicks the row showing game in a list: it gets the focus and the row alone is selected.
    static void ClickGame(QtDialogView& view, int listId, const std::string& game)
    {
        auto* list = ControlWidget<QListWidget>(view, listId);
        // Rows read like "[0.0 gigs] Jade". Matching the end "] Jade" needs the whole name, so a
        // game called "Big Jade" would not be found by mistake.
        const auto found = list->findItems(QString::fromStdString("] " + game), Qt::MatchEndsWith);
        // A failed ASSERT leaves only this helper; the calling script carries on with its next
        // line.
        ASSERT_EQ(found.size(), 1) << game;
        // The item rectangle is in viewport coordinates, so the click goes to the viewport and not
        // to the list widget.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(found[0]).center());
        ASSERT_EQ(view.focusWidget(), list);
    }
    static QStringList Shown(QtDialogView& view, int listId)
    {
        QStringList texts;
        auto* list = ControlWidget<QListWidget>(view, listId);
        for (int row = 0; row < list->count(); ++row)
            texts << list->item(row)->text();
        return texts;
    }
    // Takes the id from the object name: "control1005" loses its first 7 characters and gives
    // 1005. A null widget or one with another name gives 0.
    static int ControlIdOf(const QWidget* widget)
    {
        const QString name = widget == nullptr ? QString() : widget->objectName();
        return name.startsWith(QStringLiteral("control")) ? name.mid(7).toInt() : 0;
    }

    // Both are empty until MakeGames sets them.
    std::string Local, Xbox;
};

TEST_F(Keyboard, AltOOpensOptionsAndF10TheMenuBar)
{
    StandInConsole console;
    MakeGames(console);
    int setups = 0;
    RunWindow([&](Dialog&, QtDialogView& view) {
        QMenu* options = view.MenuBarWidget()->actions()[0]->menu();

        QTest::keyClick(view.focusWidget(), Qt::Key_O, Qt::AltModifier);
        ASSERT_EQ(QApplication::activePopupWidget(), options);
        // Down is pressed only when the menu opened with no entry active; otherwise it would move
        // on from Setup to the entry below.
        if (options->activeAction() == nullptr)
            QTest::keyClick(options, Qt::Key_Down);
        ASSERT_NE(options->activeAction(), nullptr);
        EXPECT_EQ(options->activeAction()->text(), QStringLiteral("Setup"));
        // The script has to be in place before Return, because Setup opens and closes while that
        // key press is still being handled.
        ExpectDialog(IDD_SETUP, [&](Dialog&, QtDialogView& setup) {
            ++setups;
            PressKey(setup, Qt::Key_Escape);
        });
        QTest::keyClick(options, Qt::Key_Return);
        EXPECT_EQ(setups, 1);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

        Activate(view);
        QTest::keyClick(view.focusWidget(), Qt::Key_F10);
        EXPECT_EQ(QApplication::activePopupWidget(), options);
        QTest::keyClick(options, Qt::Key_Escape);
        // A second Escape is sent only if a popup is still open after the first, so it cannot
        // reach the main window.
        if (QApplication::activePopupWidget() != nullptr)
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        Close(view);
    });
    // Also fails if the window's script never ran, as the count would then still be 0.
    EXPECT_EQ(setups, 1);
}

TEST_F(Keyboard, F5UpdatesBothLists)
{
    StandInConsole console;
    MakeGames(console);
    RunWindow([&](Dialog&, QtDialogView& view) {
        PressKey(view, Qt::Key_F5);
        ASSERT_TRUE(WaitForOperations());
        EXPECT_EQ(Shown(view, IDC_LOCAL_LIST).size(), 3);
        EXPECT_EQ(Shown(view, IDC_XBOX_LIST).size(), 2);
        Close(view);
    });
    EXPECT_TRUE(Messages.Texts().empty());
}

TEST_F(Keyboard, DeleteAsksFirstAndDeletesInTheFocusedList)
{
    // One deletion attempt: the answer given to the question, and whether the game is gone
    // afterwards from both the disk and the list.
    struct Case {
        int List;
        const char* Game;
        int Answer;
        bool Gone;
        const char* Question;
    };
    // For each game No comes before Yes: the first case proves that the game survives, and the
    // second needs it to be there still.
    const Case cases[] = {
        {IDC_XBOX_LIST, "Jade", IDNO, false, "Delete Jade from the Xbox? This cannot be undone."},
        {IDC_XBOX_LIST, "Jade", IDYES, true, "Delete Jade from the Xbox? This cannot be undone."},
        {IDC_LOCAL_LIST, "Kite", IDNO, false, "Move Kite to the Trash?"},
        {IDC_LOCAL_LIST, "Kite", IDYES, true, "Move Kite to the Trash?"},
    };
    StandInConsole console({.Console = "a"});
    MakeGames(console);
    RunWindow([&](Dialog&, QtDialogView& view) {
        PressKey(view, Qt::Key_F5);
        ASSERT_TRUE(WaitForOperations());
        for (const Case& c : cases) {
            const std::string where = (c.List == IDC_XBOX_LIST ? Xbox : Local) + "/" + c.Game;
            // A game on the opposite side, which has to survive. For Jade on the Xbox this is
            // Harbor on the PC.
            const std::string other = (c.List == IDC_XBOX_LIST ? Local : Xbox) + "/Harbor";
            ClickGame(view, c.List, c.Game);
            // Clears what the previous case recorded, so that Questions() holds this case's
            // question alone.
            Messages.Clear();
            Messages.Answer(c.Answer);
            PressKey(view, Qt::Key_Delete);
            ASSERT_TRUE(WaitForOperations());
            EXPECT_EQ(Messages.Questions(), std::vector<std::string>{c.Question});
            EXPECT_EQ(!fs::exists(where), c.Gone) << where;
            EXPECT_TRUE(fs::exists(other));
            EXPECT_EQ(Shown(view, c.List).filter(QString::fromStdString(c.Game)).isEmpty(), c.Gone);
        }
        Close(view);
    });
    EXPECT_TRUE(Messages.Texts().empty());
}

TEST_F(Keyboard, F2OpensRenameWithTheNameSelectedAndTypingReplacesIt)
{
    struct Case {
        int List;
        const char* Game;
        Qt::Key Closing;
        const char* OnDisk;   // the name the game has afterwards
    };
    // Return renames and Escape keeps the old name. The last case gives a PC game the name already
    // used on the Xbox, which is allowed because the two folders are separate.
    const Case cases[] = {
        {IDC_XBOX_LIST, "Jade", Qt::Key_Return, "Jade Empire"},
        {IDC_LOCAL_LIST, "Kite", Qt::Key_Escape, "Kite"},
        {IDC_LOCAL_LIST, "Harbor", Qt::Key_Return, "Jade Empire"},
    };
    StandInConsole console;
    MakeGames(console);
    RunWindow([&](Dialog&, QtDialogView& view) {
        PressKey(view, Qt::Key_F5);
        ASSERT_TRUE(WaitForOperations());
        for (const Case& c : cases) {
            bool shown = false;
            ExpectDialog(IDD_RENAME, [&](Dialog&, QtDialogView& rename) {
                shown = true;
                auto* edit = ControlWidget<QLineEdit>(rename, IDC_RENAME_NEW_NAME);
                EXPECT_EQ(edit->text(), QString::fromUtf8(c.Game));
                EXPECT_EQ(edit->selectedText(), QString::fromUtf8(c.Game));
                EXPECT_EQ(rename.focusWidget(), edit);
                // Nothing is cleared before typing. The result is "Jade Empire" only because the
                // selected old name is replaced by the first key.
                QTest::keyClicks(rename.focusWidget(), QStringLiteral("Jade Empire"));
                PressKey(rename, c.Closing);
            });
            // The Rename dialog of the previous case took the activation, and ClickGame requires
            // the list to get the focus.
            Activate(view);
            ClickGame(view, c.List, c.Game);
            PressKey(view, Qt::Key_F2);
            ASSERT_TRUE(WaitForOperations());
            // Without this check the Escape case would pass even if F2 did nothing, since Kite
            // keeps its name either way.
            EXPECT_TRUE(shown) << c.Game;
            const std::string folder = c.List == IDC_XBOX_LIST ? Xbox : Local;
            EXPECT_TRUE(fs::exists(folder + "/" + c.OnDisk + "/default.xbe")) << c.Game;
            // filter() matches parts of a text. The PC's "Jade" row does not contain "Jade
            // Empire", so exactly one row remains.
            EXPECT_EQ(Shown(view, c.List).filter(QString::fromUtf8(c.OnDisk)).size(), 1) << c.Game;
        }
        SaveScreenshot(view, QStringLiteral("main-window-keyboard"));
        Close(view);
    });
    EXPECT_TRUE(Messages.Texts().empty());
}

TEST_F(Keyboard, EnterOnAnXboxGameLaunchesItAndKeepsTheWindow)
{
    StandInConsole console({.Console = "a", .Execute = true});
    MakeGames(console);
    RunWindow([&](Dialog& dialog, QtDialogView& view) {
        PressKey(view, Qt::Key_F5);
        ASSERT_TRUE(WaitForOperations());
        ClickGame(view, IDC_XBOX_LIST, "Jade");
        PressKey(view, Qt::Key_Return);
        ASSERT_TRUE(WaitForOperations());
        ASSERT_EQ(console.Executed().size(), 1u);
        EXPECT_EQ(console.Executed()[0].Folder, "/E/Games/Jade");
        // Return must act on the list's game and not end the dialog as a default button could.
        EXPECT_FALSE(dialog.IsEnded());
        EXPECT_TRUE(view.isVisible());
        Close(view);
    });
}

TEST_F(Keyboard, CtrlASelectsTheWholeFocusedList)
{
    StandInConsole console;
    MakeGames(console);
    RunWindow([&](Dialog& dialog, QtDialogView& view) {
        auto& window = static_cast<MainDlg&>(dialog);
        PressKey(view, Qt::Key_F5);
        ASSERT_TRUE(WaitForOperations());
        ClickGame(view, IDC_LOCAL_LIST, "Jade");
        // Jade alone has 2000 bytes, which rounds to 0.00.
        EXPECT_EQ(window.SelectionText, "0.00 gigs");
        QTest::keyClick(view.focusWidget(), Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(window.LocalList.GetSelCount(), 3);
        // Three files of 2000 bytes and the sparse one make 3,072,006,000 bytes; at 1,024,000,000
        // bytes a gig that is 3.00.
        EXPECT_EQ(window.SelectionText, "3.00 gigs");
        EXPECT_EQ(ControlWidget<QLineEdit>(view, IDC_SELECTION_TEXT)->text(), QStringLiteral("3.00 gigs"));
        EXPECT_EQ(window.XboxList.GetSelCount(), 0);

        ClickGame(view, IDC_XBOX_LIST, "Harbor");
        QTest::keyClick(view.focusWidget(), Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(window.XboxList.GetSelCount(), 2);
        Close(view);
    });
}

TEST_F(Keyboard, TabSkipsTextsThatShowNothing)
{
    StandInConsole console;
    MakeGames(console);
    RunWindow([&](Dialog&, QtDialogView& view) {
        // One round of Tab from the Update button, as control ids.
        const auto round = [&] {
            // A set compares which controls are reached and ignores their order.
            std::set<int> seen;
            QWidget* start = view.Widget(IDC_UPDATE);
            start->setFocus(Qt::TabFocusReason);
            // The limit ends the loop if Tab never comes back to Update; the 12 other stops
            // expected at most fit well within 40.
            for (int i = 0; i < 40; ++i) {
                QTest::keyClick(view.focusWidget(), Qt::Key_Tab);
                if (view.focusWidget() == start)
                    break;
                // A focused widget that is no control of the template adds 0, which makes the
                // comparison fail.
                seen.insert(ControlIdOf(view.focusWidget()));
            }
            return seen;
        };
        // Update is missing because the round starts and ends there without recording it.
        const std::set<int> controls = {IDC_COPY_TO_XBOX, IDC_COPY_FROM_XBOX, IDC_DELETE_XBOX,  IDC_LOCAL_FILTER,
                                        IDC_LOCAL_LIST,   IDC_XBOX_FILTER,    IDC_XBOX_LIST,    IDC_RENAME_XBOX,
                                        IDC_RENAME_LOCAL};
        EXPECT_EQ(round(), controls) << "every text is empty before Update";

        PressKey(view, Qt::Key_F5);

        ASSERT_TRUE(WaitForOperations());
        std::set<int> withTexts = controls;
        // The round now has 12 stops: the 9 from before and these three texts.
        withTexts.insert({IDC_XBOX_FREE_TEXT, IDC_LOCAL_FREE_TEXT, IDC_SELECTION_TEXT});
        EXPECT_EQ(round(), withTexts) << "the free space and selection texts show something now";
        Close(view);
    });
}

} // namespace
