/*
 * Plays a user working in the Setup dialog and then checks config.txt, the Config record in memory
 * and the message texts shown. Each test has its own temporary folder, set as the record's exec
 * directory, so the file a test seeds and the file the dialog saves are the same one. A test may
 * seed and load settings first; RunSetup then opens the dialog modally, and the script runs inside
 * that call. Checks after RunSetup therefore see the state the closed dialog left behind.
 */
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "GuiTestSupport.h"
#include "config/Config.h"
#include "config/ConfigDlg.h"
#include "platform/ui/qt/QtPlatform.h"
#include "resources/Resources.h"

namespace {

namespace fs = std::filesystem;

class SetupDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X in place, so this has to be a writable array. The pointer
        // it returns points into the array, and Folder keeps a copy that outlives this function.
        char pattern[] = "/tmp/quaylift-setup-XXXXXX";
        Folder = mkdtemp(pattern);
        // Must precede ReadConfigFile and the dialog's OK, as both are expected to use config.txt
        // in this folder.
        Settings.SetExecDirectory(Folder);
    }
    void TearDown() override { fs::remove_all(Folder); }

    std::string ConfigText() const
    {
        // A file that does not exist yields an empty string, so comparing with the expected text
        // also catches a save that never happened.
        std::ifstream in(Folder + "/config.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteConfig(const std::string& text) const
    {
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // a following ReadConfigFile.
        std::ofstream(Folder + "/config.txt", std::ios::binary) << text;
    }
    // Runs Setup on the record with a script playing the user.
    void RunSetup(const QtDialogScript& script)
    {
        // The script has to be registered first, because DoModal returns only after the dialog has
        // ended.
        ExpectDialog(IDD_SETUP, script);
        ConfigDlg dialog;
        dialog.LoadFromConfig(&Settings);
        dialog.DoModal();
    }
    static QString EditText(QtDialogView& view, int id) { return ControlWidget<QLineEdit>(view, id)->text(); }

    std::string Folder;
    Config Settings;
    // Texts add up over a whole test, so later checks count all messages so far.
    MessageRecorder Messages;
};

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
        // TypeInto adds to the text already there, which would leave the initial "0" in front.
        // Typing over a selection replaces it without passing through an empty field, which would
        // bring up the number prompt.
        QLineEdit* gigs = ControlWidget<QLineEdit>(view, IDC_SETUP_GIGS);
        gigs->setFocus();
        gigs->selectAll();
        QTest::keyClicks(gigs, QStringLiteral("20"));
        EXPECT_EQ(ControlWidget<QLineEdit>(view, IDC_SETUP_PASSWORD)->echoMode(), QLineEdit::Password);
        SaveScreenshot(view, QStringLiteral("setup"));
        ClickButton(view, IDOK);
    });
    // The trailing slashes typed after both directories are gone, and 20 is written with six
    // decimals.
    EXPECT_EQ(ConfigText(), "/home/me/My Games, /E/Games, xbox, secret, 192.168.1.20, 20.000000");
    EXPECT_EQ(Settings.GetLocalDirectory(), "/home/me/My Games");
    EXPECT_EQ(Settings.GetXboxDirectory(), "/E/Games");
    EXPECT_TRUE(Messages.Texts().empty());
    // The file holds the password as plain text, so its mode must be 0600: the owner reads and
    // writes, nobody else does anything.
    EXPECT_EQ(fs::status(Folder + "/config.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SetupDialog, ShowsLoadedSettingsWithSixSignificantDigits)
{
    WriteConfig("/games, /E/Games, xbox, xbox, 10.0.0.2, 12.3456789");
    ASSERT_TRUE(Settings.ReadConfigFile());
    RunSetup([&](Dialog&, QtDialogView& view) {
        EXPECT_EQ(EditText(view, IDC_SETUP_LOCAL_DIRECTORY), QStringLiteral("/games"));
        EXPECT_EQ(EditText(view, IDC_SETUP_XBOX_IP), QStringLiteral("10.0.0.2"));
        // Six significant digits leave four decimals here: 12.3456789 is shown as 12.3457. The
        // saved file uses six decimals instead.
        EXPECT_EQ(EditText(view, IDC_SETUP_GIGS), QStringLiteral("12.3457"));
        ClickButton(view, IDCANCEL);  // hidden: nothing happens
        PressKey(view, Qt::Key_Escape);
    });
}

TEST_F(SetupDialog, EscapeAfterTypingLeavesTheFileButNotTheRecord)
{
    const std::string original = "/games, /E/Games, xbox, xbox, 10.0.0.2, 8.000000";
    WriteConfig(original);
    ASSERT_TRUE(Settings.ReadConfigFile());
    RunSetup([&](Dialog&, QtDialogView& view) {
        // The character is added to the loaded name, so "xbox" becomes "xbox2".
        TypeInto(view, IDC_SETUP_LOGIN_NAME, QStringLiteral("2"));
        PressKey(view, Qt::Key_Escape);
    });
    EXPECT_EQ(ConfigText(), original);
    EXPECT_EQ(Settings.GetXboxLoginName(), "xbox2");  // every keystroke went into the record
}

TEST_F(SetupDialog, EnterRightAfterOpeningRewritesTheShownValues)
{
    // The seed differs from the saved form on purpose: the slash after /games and the bare 8 would
    // still be there if Enter had not rewritten the file.
    WriteConfig("/games/, /E/Games, xbox, xbox, 10.0.0.2, 8");
    ASSERT_TRUE(Settings.ReadConfigFile());
    RunSetup([&](Dialog& dialog, QtDialogView& view) {
        EXPECT_EQ(dialog.GetFocus(), IDOK);
        PressKey(view, Qt::Key_Return);
    });
    EXPECT_EQ(ConfigText(), "/games, /E/Games, xbox, xbox, 10.0.0.2, 8.000000");
}

TEST_F(SetupDialog, AnEmptyGigsFieldPromptsAtOnceAndOnEveryLaterKeystroke)
{
    WriteConfig("/games, /E/Games, xbox, xbox, 10.0.0.2, 8");
    ASSERT_TRUE(Settings.ReadConfigFile());
    RunSetup([&](Dialog& dialog, QtDialogView& view) {
        QLineEdit* gigs = ControlWidget<QLineEdit>(view, IDC_SETUP_GIGS);
        gigs->setFocus();
        // Puts the cursor behind the 8 without selecting, so that a single Backspace empties the
        // field.
        gigs->end(false);
        QTest::keyClick(gigs, Qt::Key_Backspace);
        EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"Please enter a number."});
        EXPECT_EQ(dialog.GetFocus(), IDC_SETUP_GIGS);
        // One keystroke in another field adds exactly one more message, because the gigs field is
        // still empty.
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
    EXPECT_EQ(ConfigText(), "/games, /E/Games, xbox, xbox, 10.0.0.20, 9.500000");
    EXPECT_FLOAT_EQ(Settings.GetGigsAvailable(), 9.5f);
}

} // namespace
