/*
 * Drives the Setup dialog through its widgets and compares three things: what the edits show, what
 * the Settings record holds and what config.txt holds. Each test has a temporary folder of its
 * own, which Settings takes as its program folder. A test that needs stored values calls
 * WriteConfig and then ReadConfigFile before RunSetup, because the dialog is filled from the
 * record and not from the file. RunSetup hands a script to a modal ConfigDlg, and the script
 * types, checks and finally closes the dialog. The checks on the file and the record come after
 * that, once the dialog is gone.
 */
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QLabel>
#include <QPushButton>

#include "GuiTestSupport.h"
#include "app/ConnectionTestText.h"
#include "config/Config.h"
#include "config/ConfigDlg.h"
#include "platform/ui/qt/QtPlatform.h"
#include "platform/ui/FileDialog.h"
#include "resources/Resources.h"
#include "tests/harness/FtpTestServer.h"

namespace {

namespace fs = std::filesystem;

// Googletest builds a new instance for each test, so the record and the recorded messages start
// fresh. RunSetup may be called more than once in a test; the dialogs then share Settings, Folder
// and Messages.
class SetupDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/quaylift-setup-XXXXXX";
        Folder = mkdtemp(pattern);
        // The folder must exist and be known first: Settings reads and writes config.txt there,
        // next to where ConfigText and WriteConfig look.
        Settings.SetExecDirectory(Folder);
    }
    // Runs after a failed ASSERT in the test body too, so nothing is left in /tmp.
    void TearDown() override { fs::remove_all(Folder); }

    // Gives the file byte for byte. A missing file gives an empty string, just as an empty one
    // does, so a test that must tell them apart asks fs::exists.
    std::string ConfigText() const
    {
        std::ifstream in(Folder + "/config.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteConfig(const std::string& text) const
    {
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before a ReadConfigFile that follows. Earlier contents are replaced, and no newline is
        // added.
        std::ofstream(Folder + "/config.txt", std::ios::binary) << text;
    }
    // Runs Setup on the record with a script playing the user, testing
    // connections as the program does.
    void RunSetup(const QtDialogScript& script)
    {
        // The script has to be registered before DoModal, which does not return until the dialog
        // has ended. Each script therefore closes the dialog as its last step.
        ExpectDialog(IDD_SETUP, script);
        ConfigDlg dialog;
        // The dialog works on the record itself: what is typed shows up in Settings even when the
        // dialog is cancelled.
        dialog.LoadFromConfig(&Settings);
        dialog.TestConnection = TestXboxConnection;
        dialog.DoModal();
    }
    static QString EditText(QtDialogView& view, int id) { return ControlWidget<QLineEdit>(view, id)->text(); }

    std::string Folder;
    Config Settings;
    MessageRecorder Messages;
};

// Covers the way from typed text to stored form: trailing slashes are cut, so "/home/me/My
// Games//" becomes "/home/me/My Games", the six fields are joined by a comma and a space, and 20
// is written as 20.000000.
TEST_F(SetupDialog, OpensEmptyWithoutSettingsAndOkWritesWhatWasTyped)
{
    RunSetup([&](Dialog&, QtDialogView& view) {
        for (int id : {IDC_SETUP_LOCAL_DIRECTORY, IDC_SETUP_XBOX_DIRECTORY, IDC_SETUP_LOGIN_NAME, IDC_SETUP_PASSWORD,
                       IDC_SETUP_XBOX_IP})
            EXPECT_EQ(EditText(view, id), QString()) << id;
        EXPECT_EQ(EditText(view, IDC_SETUP_GIGS), QStringLiteral("0"));
        TypeInto(view, IDC_SETUP_LOCAL_DIRECTORY, QStringLiteral("/home/me/My Games//"));
        TypeInto(view, IDC_SETUP_XBOX_DIRECTORY, QStringLiteral("/E/Games/"));
        TypeInto(view, IDC_SETUP_LOGIN_NAME, QStringLiteral("xbox"));
        TypeInto(view, IDC_SETUP_PASSWORD, QStringLiteral("secret"));
        TypeInto(view, IDC_SETUP_XBOX_IP, QStringLiteral("192.168.1.20"));
        QLineEdit* gigs = ControlWidget<QLineEdit>(view, IDC_SETUP_GIGS);
        gigs->setFocus();
        // With the 0 selected, the first key replaces it, so the field goes from 0 to 2 to 20.
        // Emptying it first would bring up the prompt for a number, and Messages has to stay empty
        // here.
        gigs->selectAll();
        QTest::keyClicks(gigs, QStringLiteral("20"));
        EXPECT_EQ(ControlWidget<QLineEdit>(view, IDC_SETUP_PASSWORD)->echoMode(), QLineEdit::Password);
        SaveScreenshot(view, QStringLiteral("setup"));
        ClickButton(view, IDOK);
    });
    EXPECT_EQ(ConfigText(), "/home/me/My Games, /E/Games, xbox, secret, 192.168.1.20, 20.000000");
    // The slashes are cut in the record as well, not just in the file.
    EXPECT_EQ(Settings.GetLocalDirectory(), "/home/me/My Games");
    EXPECT_EQ(Settings.GetXboxDirectory(), "/E/Games");
    EXPECT_TRUE(Messages.Texts().empty());
    // The file holds the password as plain text, so only its owner may read or write it. The mask
    // keeps the nine permission bits and drops the set-id and sticky bits from the comparison.
    EXPECT_EQ(fs::status(Folder + "/config.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// The edit rounds for display: 12.3456789 has two digits before the point, so four remain after
// it, giving 12.3457. The file keeps its longer figure as long as OK is not used.
TEST_F(SetupDialog, ShowsLoadedSettingsWithSixSignificantDigits)
{
    WriteConfig("/games, /E/Games, xbox, xbox, 10.0.0.2, 12.3456789");
    ASSERT_TRUE(Settings.ReadConfigFile());
    RunSetup([&](Dialog&, QtDialogView& view) {
        EXPECT_EQ(EditText(view, IDC_SETUP_LOCAL_DIRECTORY), QStringLiteral("/games"));
        EXPECT_EQ(EditText(view, IDC_SETUP_XBOX_IP), QStringLiteral("10.0.0.2"));
        EXPECT_EQ(EditText(view, IDC_SETUP_GIGS), QStringLiteral("12.3457"));
        // Gives Cancel a change to discard; if it saved, the file would show the longer IP and a
        // reformatted number.
        TypeInto(view, IDC_SETUP_XBOX_IP, QStringLiteral("9"));
        ClickButton(view, IDCANCEL);
    });
    // Cancel leaves config.txt as it was.
    EXPECT_EQ(ConfigText(), "/games, /E/Games, xbox, xbox, 10.0.0.2, 12.3456789");
}

TEST_F(SetupDialog, EscapeAfterTypingLeavesTheFileButNotTheRecord)
{
    // The number already has the six decimals that OK writes, so a wrongly saved file would differ
    // by the typed character alone.
    const std::string original = "/games, /E/Games, xbox, xbox, 10.0.0.2, 8.000000";
    WriteConfig(original);
    ASSERT_TRUE(Settings.ReadConfigFile());
    RunSetup([&](Dialog&, QtDialogView& view) {
        // Lands behind the loaded "xbox", which makes "xbox2" in the record.
        TypeInto(view, IDC_SETUP_LOGIN_NAME, QStringLiteral("2"));
        PressKey(view, Qt::Key_Escape);
    });
    EXPECT_EQ(ConfigText(), original);
    EXPECT_EQ(Settings.GetXboxLoginName(), "xbox2");  // every keystroke went into the record
}

// The file starts in a form that OK would not write, "/games/" and "8". Finding "/games" and
// "8.000000" afterwards proves that it was rewritten although nothing was typed.
TEST_F(SetupDialog, EnterRightAfterOpeningRewritesTheShownValues)
{
    WriteConfig("/games/, /E/Games, xbox, xbox, 10.0.0.2, 8");
    ASSERT_TRUE(Settings.ReadConfigFile());
    RunSetup([&](Dialog& dialog, QtDialogView& view) {
        // The focus starts at the top of the layout; Enter there is OK's.
        EXPECT_EQ(dialog.GetFocus(), IDC_SETUP_LOCAL_DIRECTORY);
        PressKey(view, Qt::Key_Return);
    });
    EXPECT_EQ(ConfigText(), "/games, /E/Games, xbox, xbox, 10.0.0.2, 8.000000");
}

// A change in one field checks the whole dialog, so an empty number prompts even while the IP is
// being typed. The count goes 1 for the Backspace, 2 for the 0 in the IP and 3 for OK.
TEST_F(SetupDialog, AnEmptyGigsFieldPromptsAtOnceAndOnEveryLaterKeystroke)
{
    WriteConfig("/games, /E/Games, xbox, xbox, 10.0.0.2, 8");
    ASSERT_TRUE(Settings.ReadConfigFile());
    RunSetup([&](Dialog& dialog, QtDialogView& view) {
        QLineEdit* gigs = ControlWidget<QLineEdit>(view, IDC_SETUP_GIGS);
        gigs->setFocus();
        // Puts the cursor behind the 8 without selecting it, so that Backspace has something to
        // delete.
        gigs->end(false);
        QTest::keyClick(gigs, Qt::Key_Backspace);
        EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"Please enter a number."});
        EXPECT_EQ(dialog.GetFocus(), IDC_SETUP_GIGS);
        // A single character, so that exactly one more prompt is due.
        TypeInto(view, IDC_SETUP_XBOX_IP, QStringLiteral("0"));
        EXPECT_EQ(Messages.Texts().size(), 2u);
        // OK writes the file with the last valid number and stays open.
        ClickButton(view, IDOK);
        EXPECT_EQ(Messages.Texts().size(), 3u);
        EXPECT_FALSE(dialog.IsEnded());
        TypeInto(view, IDC_SETUP_GIGS, QStringLiteral("9.5"));
        ClickButton(view, IDOK);
        EXPECT_TRUE(dialog.IsEnded());
    });
    // The 0 typed into the IP while the number was missing has been kept, and the file now holds
    // the corrected 9.5.
    EXPECT_EQ(ConfigText(), "/games, /E/Games, xbox, xbox, 10.0.0.20, 9.500000");
    EXPECT_FLOAT_EQ(Settings.GetGigsAvailable(), 9.5f);
}

// Each label stands left of its edit on the edit's line, and Tab walks the
// rows from the top: the local folder and its Browse, the other edits, the
// test of the connection, OK, Cancel.
TEST_F(SetupDialog, LabelsStandLeftOfTheirEditsAndTabFollowsTheRows)
{
    RunSetup([&](Dialog& dialog, QtDialogView& view) {
        const struct {
            const char* label;
            int edit;
        } rows[] = {
            {"Local Directory", IDC_SETUP_LOCAL_DIRECTORY}, {"Xbox Directory", IDC_SETUP_XBOX_DIRECTORY},
            {"Xbox Login Name", IDC_SETUP_LOGIN_NAME},     {"Xbox Password", IDC_SETUP_PASSWORD},
            {"Xbox IP", IDC_SETUP_XBOX_IP},                {"Gigs Available for Games", IDC_SETUP_GIGS},
            {"Launcher (for images)", IDC_SETUP_LAUNCHER}, {"Images", IDC_SETUP_SEND_AS},
        };
        for (const auto& row : rows) {
            // Labels are looked up by their text. A changed wording leaves this null, and the
            // assertion then names the row.
            QLabel* label = nullptr;
            for (QLabel* candidate : view.findChildren<QLabel*>())
                if (candidate->text() == QString::fromUtf8(row.label))
                    label = candidate;
            ASSERT_NE(label, nullptr) << row.label;
            const QRect edit = view.Widget(row.edit)->geometry();
            const QRect text = label->geometry();
            EXPECT_LT(text.left(), edit.left()) << row.label;
            // The geometry is the box the label was given, which may be narrower than its text.
            // The size hint is the width the text wants, so this notices a label that is too long
            // for its place.
            EXPECT_LE(text.left() + label->sizeHint().width(), edit.left()) << row.label << ": the label runs into its edit";
            // Two spans overlap when each begins before the other ends: a label from 24 to 38 is
            // on the line of an edit from 20 to 40, one from 42 to 56 is not.
            EXPECT_TRUE(text.top() < edit.bottom() && text.bottom() > edit.top()) << row.label << ": not on its edit's line";
        }
        EXPECT_TRUE(ControlWidget<QPushButton>(view, IDC_SETUP_BROWSE)->isVisible());
        EXPECT_TRUE(ControlWidget<QPushButton>(view, IDCANCEL)->isVisible());

        const std::vector<int> order = {IDC_SETUP_LOCAL_DIRECTORY, IDC_SETUP_BROWSE, IDC_SETUP_XBOX_DIRECTORY,
                                        IDC_SETUP_LOGIN_NAME,      IDC_SETUP_PASSWORD, IDC_SETUP_XBOX_IP,
                                        IDC_SETUP_GIGS,            IDC_SETUP_LAUNCHER, IDC_SETUP_SEND_AS,
                                        IDC_SETUP_TEST,            IDOK,               IDCANCEL};
        // Keyboard focus follows the active window, so the Tab keys have to wait until this one is
        // active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        // The first stop is where the focus stands on opening, so twelve stops take eleven Tabs.
        // Comparing whole lists shows the complete path when one stop is wrong.
        std::vector<int> visited = {dialog.GetFocus()};
        for (size_t i = 1; i < order.size(); ++i) {
            PressKey(view, Qt::Key_Tab);
            visited.push_back(dialog.GetFocus());
        }
        EXPECT_EQ(visited, order);
        PressKey(view, Qt::Key_Escape);
    });
}

// Browse puts the folder chosen into the edit and the record, as typing would.
TEST_F(SetupDialog, BrowseMakesTheChosenFolderTheLocalDirectory)
{
    WriteConfig("/games, /E/Games, xbox, xbox, 10.0.0.2, 8");
    ASSERT_TRUE(Settings.ReadConfigFile());
    FileOpenRequest asked;
    // The handler outlives the dialog and refers to variables of this test, so the previous one is
    // kept and put back below. It copies the request for the checks that follow and returns true
    // for a folder chosen.
    const FileOpenHandler previous = SetFileOpenHandler([&](const FileOpenRequest& request, std::string& path) {
        asked = request;
        path = Folder + "/My Games";
        return true;
    });
    RunSetup([&](Dialog&, QtDialogView& view) {
        ClickButton(view, IDC_SETUP_BROWSE);
        // The edit shows the choice before OK is clicked.
        EXPECT_EQ(EditText(view, IDC_SETUP_LOCAL_DIRECTORY), QString::fromStdString(Folder + "/My Games"));
        ClickButton(view, IDOK);
    });
    SetFileOpenHandler(previous);
    // The request was for a folder and began at the directory loaded from the file.
    EXPECT_TRUE(asked.Folder);
    EXPECT_EQ(asked.StartIn, "/games");
    EXPECT_EQ(ConfigText(), Folder + "/My Games, /E/Games, xbox, xbox, 10.0.0.2, 8.000000");
    EXPECT_TRUE(Messages.Texts().empty());
}

// "Test connection" logs in with what the edits hold, lists the games folder
// and says what it found, without closing Setup or saving anything.
TEST_F(SetupDialog, TestConnectionSaysWhatItFound)
{
    // The two folders made below are the "2 games" that the first row expects.
    StandInConsole console(StandInOptions::ForConsole("a"));
    for (const char* game : {"Harbor", "Quarry"})
        fs::create_directories(console.Root() + "/E/Games/" + game);
    const std::string games = console.RemotePath("E/Games");
    const struct {
        const char* what;
        std::string address, password, folder;
        std::string found;  // a part of what the dialog says
    } rows[] = {
        {"the games", console.Address(), console.Password(), games + "/", games + " holds 2 games."},
        {"a wrong password", console.Address(), "wrong", games, "refused the login as \"" + console.User() + "\""},
        {"no such folder", console.Address(), console.Password(), console.RemotePath("F/Games"),
         "but it has no folder " + console.RemotePath("F/Games") + "."},
        {"nobody listening", "127.0.0.1:1", console.Password(), games, "refused the connection"},
        {"no address", "", console.Password(), games, "Type the Xbox IP first."},
    };
    for (const auto& row : rows) {
        RunSetup([&](Dialog& dialog, QtDialogView& view) {
            TypeInto(view, IDC_SETUP_XBOX_IP, QString::fromStdString(row.address));
            TypeInto(view, IDC_SETUP_LOGIN_NAME, QString::fromStdString(console.User()));
            TypeInto(view, IDC_SETUP_PASSWORD, QString::fromStdString(row.password));
            TypeInto(view, IDC_SETUP_XBOX_DIRECTORY, QString::fromStdString(row.folder));
            ClickButton(view, IDC_SETUP_TEST);
            auto* result = ControlWidget<QLabel>(view, IDC_SETUP_TEST_RESULT);
            auto* test = ControlWidget<QPushButton>(view, IDC_SETUP_TEST);
            // The button is disabled while the test runs, so its return marks the end. qWaitFor
            // keeps handling events meanwhile, which lets the result arrive, and gives up after 30
            // seconds.
            EXPECT_TRUE(QTest::qWaitFor([&] { return test->isEnabled(); }, 30000)) << row.what;
            EXPECT_NE(result->text().toStdString().find(row.found), std::string::npos)
                << row.what << ": " << result->text().toStdString();
            if (std::string(row.what) == "the games")
                SaveScreenshot(view, QStringLiteral("setup-test-connection"));
            EXPECT_FALSE(dialog.IsEnded());
            PressKey(view, Qt::Key_Escape);
        });
    }
    // No config was written at the start, so a file found here would have been saved by Setup.
    EXPECT_FALSE(fs::exists(Folder + "/config.txt"));
    // The outcomes, failures included, appear in the dialog's own label and not in message boxes.
    EXPECT_TRUE(Messages.Texts().empty());
}

// A Setup closed while its test waits on a server that does not answer
// closes at once: the test is stopped.
TEST_F(SetupDialog, ClosingWhileATestRunsStopsIt)
{
    MisbehavingOptions silent;
    silent.Fault = Misbehaviour::Silent;  // no greeting
    MisbehavingServer server(silent);
    RunSetup([&](Dialog&, QtDialogView& view) {
        TypeInto(view, IDC_SETUP_XBOX_IP, QString::fromStdString(server.Address()));
        ClickButton(view, IDC_SETUP_TEST);
        // Proves that the test is still under way when Cancel is clicked; otherwise the close
        // would stop nothing.
        EXPECT_FALSE(ControlWidget<QPushButton>(view, IDC_SETUP_TEST)->isEnabled());
        ClickButton(view, IDCANCEL);
    });
}

} // namespace
