#pragma once

// The program's main window under offscreen Qt, started the way the program
// starts it, in a fresh folder of its own that holds config.txt.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "GuiTestSupport.h"
#include "app/MainApp.h"
#include "app/OperationQueue.h"
#include "app/TransferJob.h"
#include "platform/fs/CurrentDirectory.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/qt/QtDialogView.h"
#include "platform/ui/qt/QtPlatform.h"
#include "resources/Resources.h"
#include "tests/harness/FtpTestServer.h"

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quaylift-main-XXXXXX";
        Folder = mkdtemp(pattern);
        Previous = GetCurrentDirectory();
        SetCurrentDirectory(Folder);
        // The Trash of local deletes is the test's own.
        setenv("XDG_DATA_HOME", (Folder + "/data").c_str(), 1);
    }
    void TearDown() override
    {
        // What the program told the user is often why a test failed (a
        // connection that did not come up, a listing refused).
        if (HasFailure())
            for (const std::string& text : Messages.Texts())
                std::cout << "The program showed: " << text << "\n";
        SetCurrentDirectory(Previous);
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(Folder);
    }
    // Starts the program's window and plays the user in it, once the window
    // is the active one (keys go to the active window). A script that ends
    // with the window open fails the test, which then goes on.
    void RunWindow(const QtDialogScript& script)
    {
        ExpectDialog(IDD_MAIN, [script](Dialog& dialog, QtDialogView& view) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
            script(dialog, view);
        });
        theApp.InitInstance();
    }
    static void Close(QtDialogView& view) { view.close(); }
    // The offscreen platform has no window manager to hand the activation
    // back when a dialog above the window closes.
    static void Activate(QtDialogView& view)
    {
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    }

    // config.txt for a server whose games are below its "E/Games".
    void WriteConfig(const FtpTestServer& server, const std::string& localGames)
    {
        std::ofstream(Folder + "/config.txt") << localGames << ", " << server.RemotePath("E/Games") << ", "
                                               << server.User() << ", " << server.Password() << ", "
                                               << server.Address() << ", 8";
    }

    std::string Folder;
    std::string Previous;
    MessageRecorder Messages;
};

// Serves the window's event loop until the copy jobs and every other
// operation on the Xbox have ended.
inline bool WaitForCopyJobs(int seconds = 60)
{
    QElapsedTimer timer;
    timer.start();
    while (RunningCopyJobs() > 0 || RunningOperations() > 0) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QCoreApplication::processEvents();
    return true;
}

inline bool WaitForOperations()
{
    return WaitForCopyJobs();
}
