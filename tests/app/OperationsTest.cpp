// The window's work on the Xbox on workers, without a display: what runs is
// shown, a connection attempt can be let go of, a copy job can be stopped.
#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "app/OperationQueue.h"
#include "ftp/XboxFtp.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/ServerProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Operations : public AppTest {
protected:
    bool Enabled(int id) const { return Window->GetDlgItem(id)->IsWindowEnabled(); }
};

TEST_F(Operations, CancelWhileConnectingLetsGoAtOnceAndTheAttemptSaysNothing)
{
    ScopedInternetTimeouts timeouts({2s, 2s});
    SilentServer silent;
    MakeGame(LocalGames + "/Harbor");
    OpenWindowWith(LocalGames, "/E/Games", "xbox", "xbox", silent.Address());
    const std::shared_ptr<XboxFtp> before = CurrentXboxFtp();
    for (int way : {IDC_CANCEL_JOB, IDCANCEL}) {
        Window->UserClicks(IDC_UPDATE);
        // The local games first, then the connect.
        ASSERT_TRUE(Loop.PumpUntil([&] { return Window->StatusText != "Listing games..."; })) << way;
        EXPECT_EQ(Window->StatusText, "Connecting to " + silent.Address() + "...");
        EXPECT_FALSE(Enabled(IDC_UPDATE));
        EXPECT_TRUE(Enabled(IDC_CANCEL_JOB));
        Window->UserClicks(way);   // the Cancel button, or Esc
        EXPECT_FALSE(Window->IsEnded());
        EXPECT_EQ(Window->StatusText, "");
        EXPECT_TRUE(Enabled(IDC_UPDATE));
        EXPECT_FALSE(Enabled(IDC_CANCEL_JOB));
    }
    EXPECT_NE(CurrentXboxFtp(), before) << "later work gets a client that no attempt holds";
    Settle();
    // The local games were shown before the connect; of the Xbox's nothing is.
    EXPECT_EQ(Names(Window->LocalList), std::vector<std::string>{"Harbor"});
    EXPECT_EQ(Window->XboxList.GetCount(), 0) << "a cancelled Update changes nothing of the Xbox's";
    EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
}

TEST_F(Operations, CancelStopsACopyJobAndItsReportSaysWhatHadArrived)
{
    StandInConsole console;
    OpenWindow(console);
    MakeGame(LocalGames + "/A Small");
    // Sparse games of 3 GiB: [3.1 gigs] Big, then [3.1 gigs] Cove.
    for (const char* game : {"Big", "Cove"}) {
        fs::create_directories(LocalGames + "/" + game);
        // resize_file needs an existing file, so an empty one is made first.
        std::ofstream(LocalGames + "/" + game + "/data.bin").close();
        fs::resize_file(LocalGames + "/" + game + "/data.bin", 3ull << 30);
    }
    Window->RefreshLocalList();
    Select(Window->LocalList, {"A Small", "Big", "Cove"});
    Window->UserClicks(IDC_COPY_TO_XBOX);
    // Games are copied in list order, so the first data.bin shown is Big's: A Small is done and
    // Cove not begun when Cancel comes.
    ASSERT_TRUE(Loop.PumpUntil([&] { return Window->FileText == "data.bin"; }));
    EXPECT_EQ(Window->StatusText, "Copying...");
    Window->UserClicks(IDC_CANCEL_JOB);
    Settle();
    // The file cut short is removed, but Big's folder stays, which is why the refreshed Xbox list
    // below still names Big.
    EXPECT_FALSE(fs::exists(XboxGames + "/Big/data.bin"));
    EXPECT_FALSE(fs::exists(XboxGames + "/Cove"));
    EXPECT_TRUE(SameTree(LocalGames + "/A Small", XboxGames + "/A Small"));
    EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"The copy was stopped.\n"
                                                         "A Small: complete (2 files)\n"
                                                         "Big: incomplete (0 files arrived)\n"
                                                         "Not copied: Cove"});
    EXPECT_EQ(Names(Window->XboxList), (std::vector<std::string>{"A Small", "Big"}));
    EXPECT_EQ(Window->StatusText, "");
    EXPECT_FALSE(Enabled(IDC_CANCEL_JOB));
}

} // namespace
