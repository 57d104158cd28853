/*
 * Drives the Setup dialog through the window's command handler and checks what closing it does to
 * the settings in memory, to config.txt and to the current FTP client. Each dialog's answers are
 * queued with Runner.Expect before Notify sends the command, so that order must be kept. One test
 * closes the dialog while nothing else runs, the other while a copy job is using the client that
 * Setup replaces.
 */
#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "app/TransferJob.h"
#include "app/XboxClient.h"
#include "config/Config.h"
#include "resources/Resources.h"

namespace {

namespace fs = std::filesystem;

class SetupCommand : public AppTest {};

TEST_F(SetupCommand, EveryWayOutReReadsConfigTxtAndBuildsANewClient)
{
    StandInConsole console;
    OpenWindow(console);
    const std::string before = ReadWholeFile(Work / "exec/config.txt");
    const auto firstClient = CurrentXboxFtp();

    // Text is typed before Escape so that a leak of the edit would show either in the file or in
    // theConfig.
    Runner.Expect(IDD_SETUP, [](Dialog& d) {
        d.UserTypes(IDC_SETUP_LOGIN_NAME, "someone else");
        d.UserPressesEscape();
    });
    Window->Notify(Notification::Command, ID_OPTIONS_SETUP);
    EXPECT_EQ(ReadWholeFile(Work / "exec/config.txt"), before);
    EXPECT_EQ(theConfig->GetXboxLoginName(), console.User());  // the file's value again
    EXPECT_NE(CurrentXboxFtp(), firstClient);
    EXPECT_TRUE(CurrentXboxFtp()->Connect());
    CurrentXboxFtp()->Disconnect();

    // OK keeps the lists as they were.
    MakeGame(XboxGames + "/Harbor");
    Window->RefreshXboxList();
    Runner.Expect(IDD_SETUP, [](Dialog& d) { d.UserPressesEnter(); });
    Window->Notify(Notification::Command, ID_OPTIONS_SETUP);
    EXPECT_EQ(Window->XboxList.GetCount(), 1);
}

TEST_F(SetupCommand, ACopyJobKeepsItsClientWhileSetupReplacesIt)
{
    StandInConsole console;
    OpenWindow(console);
    WritePatternFile(LocalGames + "/Big/data.bin", 48 * 1024 * 1024);
    Window->RefreshLocalList();
    Select(Window->LocalList, {"Big"});
    Window->UserClicks(IDC_COPY_TO_XBOX);
    // Setup must not open until the job has started, or the job could begin with the new client
    // and the test would prove nothing.
    ASSERT_TRUE(Loop.PumpUntil([&] { return Window->CountText == "[1/1]"; }));
    // Setup while the job runs, pointing the settings elsewhere.
    Runner.Expect(IDD_SETUP, [](Dialog& d) {
        d.UserTypes(IDC_SETUP_XBOX_IP, "127.0.0.1:1");
        d.UserClicks(IDOK);
    });
    Window->Notify(Notification::Command, ID_OPTIONS_SETUP);
    EXPECT_EQ(theConfig->GetXboxIP(), "127.0.0.1:1");
    WaitForCopyJobs();
    // A complete tree shows that the job stayed on its first client, since the new address could
    // not have received it.
    EXPECT_TRUE(SameTree(LocalGames + "/Big", XboxGames + "/Big"));
    // The refresh at the job's end uses the new client, which finds nobody.
    EXPECT_EQ(Messages.Texts().size(), 1u);
}

} // namespace
