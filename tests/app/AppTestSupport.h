#pragma once

// The main window without a display: the test's thread plays the window's
// thread (ManualGuiLoop), modal dialogs are scripted, messages recorded, and
// the Xbox is a real FTP server from the test harness.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/MainDlg.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/ModalRunner.h"
#include "resources/ResourceIds.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"

// What the window showed each time its texts were pushed to the screen.
struct ShownTexts {
    std::string FileText, GameText, CountText;
    int OverallPosition = 0;   // the overall bar when the texts were pushed
    int GameUpper = 0;         // the game bar's range then
    bool operator==(const ShownTexts&) const = default;
};

// What the window showed of an Update each time its texts were pushed.
struct ShownListing {
    std::string Status;
    int LocalEntries = 0, XboxEntries = 0;
    bool operator==(const ShownListing&) const = default;
};

class RecordingMainDlg : public MainDlg {
public:
    std::vector<ShownTexts> Shown() const
    {
        std::lock_guard<std::mutex> guard(Lock);
        return History;
    }
    std::vector<ShownListing> Listings() const
    {
        std::lock_guard<std::mutex> guard(Lock);
        return ListingHistory;
    }

protected:
    void DoDataExchange(DataExchange& dx) override
    {
        MainDlg::DoDataExchange(dx);
        if (dx.SaveAndValidate)
            return;
        std::lock_guard<std::mutex> guard(Lock);
        ShownTexts now{FileText, GameText, CountText, OverallBar.GetPos(), GameBar.GetState().Upper};
        if (History.empty() || !(History.back() == now))
            History.push_back(now);
        ShownListing listing{StatusText, LocalList.GetCount(), XboxList.GetCount()};
        if (ListingHistory.empty() || !(ListingHistory.back() == listing))
            ListingHistory.push_back(listing);
    }

private:
    mutable std::mutex Lock;
    std::vector<ShownTexts> History;
    std::vector<ShownListing> ListingHistory;
};

class AppTest : public ::testing::Test {
protected:
    AppTest();
    ~AppTest() override;

    // Writes config.txt for the server (games below its "E/Games") and opens
    // the window the way the program does.
    void OpenWindow(FtpTestServer& server, float gigsAvailable = 8.0f);
    // The same with the settings given one by one.
    void OpenWindowWith(const std::string& localGames, const std::string& xboxDirectory, const std::string& user,
                        const std::string& password, const std::string& address, float gigsAvailable = 8.0f);
    // Lets the copy jobs and every other operation on the Xbox run to their
    // end, serving their window updates.
    void WaitForCopyJobs();
    void Settle() { WaitForCopyJobs(); }
    // Clicks a button, then lets what it started run to its end.
    void Click(int buttonId)
    {
        Window->UserClicks(buttonId);
        Settle();
    }
    // Selects the entries whose game names are given.
    void Select(ListBox& list, const std::vector<std::string>& names);
    std::vector<std::string> Names(const ListBox& list) const;
    std::vector<std::string> Texts(const ListBox& list) const;

    // A game folder: default.xbe and media/intro.wmv of the given sizes.
    static void MakeGame(const std::string& folder, uint64_t xbeBytes = 300, uint64_t mediaBytes = 9000);

    TempFolder Work{"quaylift-app"};
    std::string LocalGames;   // the local games folder
    std::string XboxGames;    // the server's games folder, on its disk
    ManualGuiLoop Loop;
    ScriptedModalRunner Runner;
    MessageRecorder Messages;
    std::unique_ptr<RecordingMainDlg> Window;

private:
    std::string PreviousDirectory;
    std::string PreviousDataHome;
};

// Whether two folder trees hold the same names and bytes.
bool SameTree(const std::string& first, const std::string& second);

// A folder tree described as an image manifest is (sorted by path, root not
// listed), for comparing an uploaded image with its manifest.
#include "ImageWalk.h"
std::vector<xisotest::ManifestLine> DescribeTree(const std::string& folder);
