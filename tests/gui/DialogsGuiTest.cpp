/*
 * Plays modal dialogs the way a user would and checks what they hand back. DoModal() blocks until
 * its dialog closes, so each script is registered with ExpectDialog() first, runs inside that
 * call, and leaves its findings in locals that are checked afterwards. Two tests turn this around
 * and expect the harness to fail a dialog that nobody closes. The last test shows real Qt message
 * boxes, which a timer answers, and switches the program-wide platform back when done.
 */
#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>

#include "GuiTestSupport.h"
#include "config/Config.h"
#include "config/ConfigDlg.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/Rename.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/QtPlatform.h"
#include "resources/Resources.h"

namespace {

struct RenameCase {
    const char* Name;
    QString Typed;
    enum { OkButton, EnterKey, CancelButton, EscapeKey } Close;
    std::string Expected;
};

// Cancelled and confirmed-but-empty both give an empty NewName, so a caller can't tell them apart.
// Blanks around the name are kept, not trimmed.
TEST(RenameDialog, GivesWhatWasTypedOnlyWhenConfirmed)
{
    const RenameCase cases[] = {
        {"ok", QStringLiteral("New Game 2"), RenameCase::OkButton, "New Game 2"},
        {"enter", QStringLiteral(" blanks kept "), RenameCase::EnterKey, " blanks kept "},
        {"cancel", QStringLiteral("Other"), RenameCase::CancelButton, ""},
        {"escape", QStringLiteral("Other"), RenameCase::EscapeKey, ""},
        {"ok on empty", QString(), RenameCase::OkButton, ""},
    };
    for (const RenameCase& c : cases) {
        // A start value that no dialog would show: if the script didn't run, the comparison with
        // the empty text below fails.
        QString shownText = QStringLiteral("unset");
        ExpectDialog(IDD_RENAME, [&](Dialog&, QtDialogView& view) {
            shownText = ControlWidget<QLineEdit>(view, IDC_RENAME_NEW_NAME)->text();
            if (!c.Typed.isEmpty())
                TypeInto(view, IDC_RENAME_NEW_NAME, c.Typed);
            switch (c.Close) {
            case RenameCase::OkButton: ClickButton(view, IDOK); break;
            case RenameCase::EnterKey: PressKey(view, Qt::Key_Return); break;
            case RenameCase::CancelButton: ClickButton(view, IDCANCEL); break;
            case RenameCase::EscapeKey: PressKey(view, Qt::Key_Escape); break;
            }
        });
        Rename dialog;
        dialog.DoModal();
        EXPECT_EQ(dialog.NewName, c.Expected) << c.Name;
        EXPECT_EQ(shownText, QString()) << c.Name << ": a new Rename opens empty";
    }
}

// Holds for a Rename opened without a name; one given the current name starts in the edit instead,
// as the next test shows.
TEST(RenameDialog, FocusStartsOnOk)
{
    ExpectDialog(IDD_RENAME, [](Dialog& dialog, QtDialogView& view) {
        // The dialog's own idea of the focus and Qt's must agree, so both are asked.
        EXPECT_EQ(dialog.GetFocus(), IDOK);
        EXPECT_EQ(view.focusWidget(), view.Widget(IDOK));
        SaveScreenshot(view, QStringLiteral("rename"));
        ClickButton(view, IDCANCEL);
    });
    Rename dialog;
    dialog.DoModal();
}

TEST(RenameDialog, GivenTheCurrentNameOpensWithItSelectedInTheFocusedEdit)
{
    struct Case {
        const char* Name;
        QString Typed;       // typed over the selection; empty: nothing typed
        Qt::Key Closing;
        std::string Expected;
    };
    const Case cases[] = {
        {"kept", QString(), Qt::Key_Return, "Harbor Bay"},
        {"replaced", QStringLiteral("Jade"), Qt::Key_Return, "Jade"},
        {"escaped", QStringLiteral("Jade"), Qt::Key_Escape, ""},
    };
    for (const Case& c : cases) {
        ExpectDialog(IDD_RENAME, [&](Dialog&, QtDialogView& view) {
            auto* edit = ControlWidget<QLineEdit>(view, IDC_RENAME_NEW_NAME);
            EXPECT_EQ(view.focusWidget(), edit) << c.Name;
            EXPECT_EQ(edit->text(), QStringLiteral("Harbor Bay")) << c.Name;
            EXPECT_EQ(edit->selectedText(), QStringLiteral("Harbor Bay")) << c.Name;
            // Sending the keys straight to the edit, without a click, leaves the selection as the
            // dialog opened it. The first letter therefore replaces the old name, giving "Jade"
            // and not "Harbor BayJade".
            if (!c.Typed.isEmpty())
                QTest::keyClicks(edit, c.Typed);
            PressKey(view, c.Closing);
        });
        Rename dialog("Harbor Bay");
        dialog.DoModal();
        EXPECT_EQ(dialog.NewName, c.Expected) << c.Name;
    }
}

TEST(AboutDialog, ShowsVersionAndClosesWithOk)
{
    bool shown = false;
    ExpectDialog(IDD_ABOUTBOX, [&](Dialog&, QtDialogView& view) {
        shown = true;
        EXPECT_EQ(view.windowTitle(), QStringLiteral("About quaylift"));
        bool version = false;
        // The label's whole text must match, and one such label among all is enough.
        for (QLabel* label : view.findChildren<QLabel*>())
            version = version || label->text() == QStringLiteral("quaylift version 1.7");
        EXPECT_TRUE(version);
        SaveScreenshot(view, QStringLiteral("about"));
        ClickButton(view, IDOK);
    });
    AboutDlg about;
    EXPECT_EQ(about.DoModal(), IDOK);
    // Without this flag a script that never ran would go unnoticed, along with its checks.
    EXPECT_TRUE(shown);
}

// A test cannot wait forever in a dialog: the dialog a script leaves open,
// and the one no script plays, fail the test and are closed.
TEST(UnansweredDialog, LeftOpenByItsScriptFailsTheTestAndCloses)
{
    // The script returns without closing anything, which is the case under test.
    ExpectDialog(IDD_ABOUTBOX, [](Dialog&, QtDialogView&) {});
    AboutDlg about;
    int result = 0;
    // Passes only if the statement raises exactly one non-fatal failure containing this text. That
    // failure is consumed here and doesn't count against the test, and the assignment still
    // reaches the local.
    EXPECT_NONFATAL_FAILURE(result = about.DoModal(), "returned with the window still open");
    EXPECT_EQ(result, IDCANCEL);
}

TEST(UnansweredDialog, PlayedByNoScriptFailsTheTestAndClosesAfterTheLimit)
{
    // A short limit keeps the test from sitting through the usual one. The setting outlives the
    // test, so the old value is put back at the end.
    const auto previous = SetUnansweredWindowLimit(std::chrono::milliseconds(300));
    AboutDlg about;
    int result = 0;
    EXPECT_NONFATAL_FAILURE(result = about.DoModal(), "with no script of ExpectDialog playing it");
    EXPECT_EQ(result, IDCANCEL);
    SetUnansweredWindowLimit(previous);
}

// The question of a game already at the destination, as the window shows
// it: every button in its order, the check box for the other games, and
// the answer of the button clicked with the box's state; Esc answers the
// last button.
TEST(ChoiceBox, ShowsEveryButtonAndTheCheckBoxAndGivesWhatWasChosen)
{
    UseQtMessageBoxes(true);
    InstallQtPlatform();
    struct Row {
        const char* What;
        QString Click;  // "" for Esc
        bool Check;
        int Expected;
    };
    // The button names count from 0 like the returned index: "choice1" is the second button and
    // gives 1. Escape gives 2, the last of three, and still reports the ticked box.
    const Row rows[] = {
        {"replace, for all", QStringLiteral("choice1"), true, 1},
        {"copy what is missing", QStringLiteral("choice0"), false, 0},
        {"escape", QString(), true, 2},
    };
    for (const Row& row : rows) {
        QStringList buttons;
        bool boxShown = false;
        QTimer timer;
        timer.setInterval(20);
        // MessageBoxChoice() blocks in an event loop of its own, so the answer has to come from a
        // timer started beforehand. It looks every 20 ms until the box is there.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            // Stopped before the box is answered, so no later tick can act on it again.
            timer.stop();
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
            if (QCheckBox* check = box->checkBox()) {
                boxShown = true;
                check->setChecked(row.Check);
            }
            if (row.Click.isEmpty())
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->findChild<QPushButton*>(row.Click)->click();
        });
        timer.start();
        bool forAll = false;
        const int chosen = MessageBoxChoice("Harbor is already on the Xbox.", {"Copy what is missing", "Replace", "Skip"},
                                            "Do the same for the other games of this copy", &forAll);
        EXPECT_EQ(chosen, row.Expected) << row.What;
        EXPECT_EQ(forAll, row.Check) << row.What;
        EXPECT_TRUE(boxShown) << row.What;
        EXPECT_EQ(buttons, (QStringList{"Copy what is missing", "Replace", "Skip"})) << row.What;
    }
    // The switch is changed between removing and installing, in keeping with the start of the
    // test, so later tests get the platform without real message boxes.
    RemoveQtPlatform();
    UseQtMessageBoxes(false);
    InstallQtPlatform();
}

} // namespace
