// The main window while its work on the Xbox runs on workers, under
// offscreen Qt: it keeps answering and repainting, shows what runs, takes
// further copies in turn, and stops a job or a connection attempt on request.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "app/MainDlg.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/ServerProcess.h"
#include "tests/harness/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    // Qt drops the filter when the counter is destroyed, so a counter can live on a script's stack
    // while the widget lives on.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Count;
        // False passes the event on, so the widget still paints; true would swallow the event.
        return false;
    }
};

// Serves the event loop until done() holds.
bool ServeUntil(const std::function<bool()>& done, int seconds = 60)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before any event is served, so one that already holds returns at
    // once. processEvents() doesn't wait for new events, so the loop keeps polling and the limit
    // is checked between rounds.
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

// The helpers read the state from the widgets themselves, so a test sees what the user would see,
// not only what the dialog's members say.
class BusyWindow : public MainWindow {
protected:
    static bool Enabled(QtDialogView& view, int id) { return view.Widget(id)->isEnabled(); }
    static QString Status(QtDialogView& view) { return ControlWidget<QLineEdit>(view, IDC_STATUS_TEXT)->text(); }
    static QString Shown(QtDialogView& view, int id) { return ControlWidget<QLineEdit>(view, id)->text(); }
    // The click goes to the viewport because visualItemRect() gives viewport coordinates. It is
    // delivered directly, without waiting for the event loop, and the row must exist.
    static void ClickGame(QtDialogView& view, int listId, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        auto* list = ControlWidget<QListWidget>(view, listId);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(list->item(row)).center());
    }
    // A game of one sparse file: big to send, nothing to write.
    static void MakeSparseGame(const std::string& folder, uint64_t bytes)
    {
        fs::create_directories(folder);
        // resize_file() works only on an existing file, so an empty one is made first; the size it
        // then gets reads back as zeros.
        std::ofstream(folder + "/data.bin").close();
        fs::resize_file(folder + "/data.bin", bytes);
    }
};

TEST_F(BusyWindow, WhileUpdateWaitsOnASilentServerTheWindowAnswersAndEscCancelsTheConnect)
{
    // The limit works both ways: the checks made during the connect must fit into these three
    // seconds, and the abandoned attempt ends by itself soon enough for WaitForOperations() below.
    ScopedInternetTimeouts timeouts({3s, 3s});
    SilentServer silent;
    const std::string local = Folder + "/games";
    WritePatternFile(local + "/Harbor/default.xbe", 100);
    // The temporary stream is closed at the end of this statement, so the whole line is on disk
    // before the window starts.
    std::ofstream(Folder + "/config.txt") << local << ", /E/Games, xbox, xbox, " << silent.Address() << ", 8";
    RunWindow([&](Dialog& dialog, QtDialogView& view) {
        auto& window = static_cast<MainDlg&>(dialog);
        window.RefreshLocalList();   // the local list, on the window's thread, to click into
        ClickButton(view, IDC_UPDATE);
        // The local games first, then the connect.
        ASSERT_TRUE(ServeUntil([&] { return Status(view) != QStringLiteral("Listing games..."); }));
        EXPECT_EQ(Status(view), QString::fromStdString("Connecting to " + silent.Address() + "..."));
        EXPECT_FALSE(Enabled(view, IDC_UPDATE));
        EXPECT_FALSE(Enabled(view, IDC_DELETE_XBOX));
        EXPECT_FALSE(Enabled(view, IDC_RENAME_XBOX));
        EXPECT_TRUE(Enabled(view, IDC_CANCEL_JOB));
        EXPECT_TRUE(Enabled(view, IDC_COPY_TO_XBOX)) << "a copy may be queued";

        // While the worker waits for a greeting that never comes, the event
        // loop runs: a click queued through it is handled, and the list
        // repaints, before the connect has ended.
        PaintCounter paints(ControlWidget<QListWidget>(view, IDC_LOCAL_LIST)->viewport());
        bool clicked = false;
        // Recorded inside the queued call, at the moment of the click. Looking afterwards could
        // not tell a click handled during the connect from one handled just after it.
        bool connectingAtTheClick = false;
        QMetaObject::invokeMethod(
            &view,
            [&] {
                ClickGame(view, IDC_LOCAL_LIST, 0);
                clicked = true;
                connectingAtTheClick = RunningOperations() == 1 && Enabled(view, IDC_CANCEL_JOB) &&
                                       Status(view).startsWith(QStringLiteral("Connecting to "));
            },
            Qt::QueuedConnection);
        EXPECT_FALSE(clicked) << "a queued click waits for the event loop";
        // Both are needed: the click shows that input is handled, the paint count that the list is
        // redrawn. The checks after this line then confirm that the connect was still going on.
        ASSERT_TRUE(ServeUntil([&] { return clicked && paints.Count > 0; }));
        EXPECT_TRUE(connectingAtTheClick) << "the click was handled only after the connect ended";
        EXPECT_EQ(window.LocalList.GetSelCount(), 1);
        EXPECT_EQ(Shown(view, IDC_SELECTION_TEXT), QStringLiteral("0.00 gigs"));
        EXPECT_EQ(Status(view), QString::fromStdString("Connecting to " + silent.Address() + "..."))
            << "the list repainted only after the connect ended";
        SaveScreenshot(view, QStringLiteral("main-window-connecting"));

        // No events are served between the key and the checks below, so the window must return to
        // its idle state within the key press itself, although the worker is still waiting for the
        // server.
        PressKey(view, Qt::Key_Escape);
        EXPECT_FALSE(dialog.IsEnded()) << "Esc while connecting cancels the connect, not the window";
        EXPECT_EQ(Status(view), QString());
        EXPECT_TRUE(Enabled(view, IDC_UPDATE));
        EXPECT_FALSE(Enabled(view, IDC_CANCEL_JOB));
        // The attempt runs out in the background and says nothing.
        EXPECT_TRUE(WaitForOperations());
        EXPECT_EQ(window.XboxList.GetCount(), 0);
        Close(view);
    });
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
}

// The connect is still waiting when the window closes. Unlike a running copy, it must neither hold
// the window open nor raise a question.
TEST_F(BusyWindow, TheCloseBoxClosesTheWindowEvenWhileConnecting)
{
    ScopedInternetTimeouts timeouts({2s, 2s});
    SilentServer silent;
    std::ofstream(Folder + "/config.txt") << Folder << ", /E/Games, xbox, xbox, " << silent.Address() << ", 8";
    bool ended = false;
    RunWindow([&](Dialog& dialog, QtDialogView& view) {
        ClickButton(view, IDC_UPDATE);
        EXPECT_TRUE(Enabled(view, IDC_CANCEL_JOB));
        Close(view);
        ended = dialog.IsEnded();
    });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(Messages.Questions().empty()) << "no copy runs: nothing to ask";
    // Waits for the abandoned attempt while the server and the short timeouts still exist, so a
    // message it might raise late is caught by the next check.
    EXPECT_TRUE(WaitForOperations());
    EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
}

TEST_F(BusyWindow, AJobDisablesWhatNeedsTheConnectionAndASecondCopyWaitsItsTurn)
{
    StandInConsole console;
    const std::string local = Folder + "/games";
    // 268,435,456 bytes, so that the copy is still running when the second one is queued and the
    // status is read.
    MakeSparseGame(local + "/Big", 256u << 20);
    WritePatternFile(local + "/Small/default.xbe", 5000);
    WriteConfig(console, local);
    fs::create_directories(console.Root() + "/E/Games");
    RunWindow([&](Dialog& dialog, QtDialogView& view) {
        auto& window = static_cast<MainDlg&>(dialog);
        ClickButton(view, IDC_UPDATE);
        ASSERT_TRUE(WaitForOperations());
        ClickGame(view, IDC_LOCAL_LIST, 0);   // Big (before Small: by name)
        ClickButton(view, IDC_COPY_TO_XBOX);
        // The counter shows that the job has really started. Checking the buttons before that
        // could catch the window between the click and the start.
        ASSERT_TRUE(ServeUntil([&] { return window.CountText == "[1/1]"; }));
        EXPECT_EQ(Status(view), QStringLiteral("Copying..."));
        // These three need the connection that the job is using. The buttons in the next loop stay
        // on because a copy can queue behind the job, and a local rename doesn't touch the Xbox.
        for (int id : {IDC_UPDATE, IDC_DELETE_XBOX, IDC_RENAME_XBOX})
            EXPECT_FALSE(Enabled(view, id)) << id;
        for (int id : {IDC_COPY_TO_XBOX, IDC_COPY_FROM_XBOX, IDC_CANCEL_JOB, IDC_RENAME_LOCAL})
            EXPECT_TRUE(Enabled(view, id)) << id;
        ClickGame(view, IDC_LOCAL_LIST, 1);   // Small
        ClickButton(view, IDC_COPY_TO_XBOX);
        // Only the waiting copy is counted, not the running one: two jobs in all show as one
        // queued.
        EXPECT_EQ(Status(view), QStringLiteral("Copying... (1 copy queued)"));
        SaveScreenshot(view, QStringLiteral("main-window-copying"));

        // Covers the queued job as well as the running one, so the idle state below is that after
        // both.
        ASSERT_TRUE(WaitForCopyJobs());
        for (int id : {IDC_UPDATE, IDC_DELETE_XBOX, IDC_RENAME_XBOX, IDC_COPY_TO_XBOX})
            EXPECT_TRUE(Enabled(view, id)) << id;
        EXPECT_FALSE(Enabled(view, IDC_CANCEL_JOB));
        EXPECT_EQ(Status(view), QString());
        // Both games are listed without another Update, so the jobs themselves must bring the list
        // up to date.
        EXPECT_EQ(ControlWidget<QListWidget>(view, IDC_XBOX_LIST)->count(), 2);
        Close(view);
    });
    EXPECT_EQ(fs::file_size(console.Root() + "/E/Games/Big/data.bin"), 256u << 20);
    EXPECT_TRUE(SameFileContent(local + "/Small/default.xbe", console.Root() + "/E/Games/Small/default.xbe"));
    EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
}

// One window goes through a cancelled job and then a complete one, which shows that the cancel
// leaves the connection and the queue usable.
TEST_F(BusyWindow, CancelStopsTheJobRemovesThePartialFileAndTheNextJobWorks)
{
    StandInConsole console;
    const std::string local = Folder + "/games";
    // 3,221,225,472 bytes are 3145.7 megs of 1,024,000 bytes each, which the list shows as 3.1
    // gigs. The size leaves ample time to cancel in the middle of the file.
    MakeSparseGame(local + "/Big", 3ull << 30);
    WritePatternFile(local + "/Small/default.xbe", 5000);
    WriteConfig(console, local);
    const std::string xbox = console.Root() + "/E/Games";
    fs::create_directories(xbox);
    RunWindow([&](Dialog& dialog, QtDialogView& view) {
        auto& window = static_cast<MainDlg&>(dialog);
        ClickButton(view, IDC_UPDATE);
        ASSERT_TRUE(WaitForOperations());
        ClickGame(view, IDC_LOCAL_LIST, 0);   // [3.1 gigs] Big, before [0.0 gigs] Small: by name
        ClickButton(view, IDC_COPY_TO_XBOX);
        // Waits for the file's name, so that the cancel meets the transfer of data.bin and not the
        // preparations before it.
        ASSERT_TRUE(ServeUntil([&] { return window.FileText == "data.bin"; }));
        ClickButton(view, IDC_CANCEL_JOB);
        // The click only asks the job to stop. The partial file and the report can be checked once
        // the job has ended.
        ASSERT_TRUE(WaitForCopyJobs());
        EXPECT_FALSE(fs::exists(xbox + "/Big/data.bin")) << "the partial file stays on the Xbox";
        ASSERT_EQ(Messages.Texts().size(), 1u);
        // Big has a single file and that one was cut off, hence 0 files arrived.
        EXPECT_EQ(Messages.Texts()[0], "The copy was stopped.\nBig: incomplete (0 files arrived)");
        // The Xbox list was refreshed: the game's folder is there, empty, and marked.
        auto* xboxList = ControlWidget<QListWidget>(view, IDC_XBOX_LIST);
        ASSERT_EQ(xboxList->count(), 1);
        EXPECT_EQ(xboxList->item(0)->text(), QStringLiteral("[0.0 gigs, incomplete] Big"));
        EXPECT_FALSE(Enabled(view, IDC_CANCEL_JOB));

        // Drops the report of the stopped copy, so the check at the end sees only what the second
        // job says.
        Messages.Clear();
        ClickGame(view, IDC_LOCAL_LIST, 1);   // Small
        ClickButton(view, IDC_COPY_TO_XBOX);
        ASSERT_TRUE(WaitForCopyJobs());
        // The incomplete Big is still listed, now next to Small.
        EXPECT_EQ(xboxList->count(), 2);
        Close(view);
    });
    EXPECT_TRUE(SameFileContent(local + "/Small/default.xbe", xbox + "/Small/default.xbe"));
    EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
}

// The window is closed in two ways, by the close box and by Esc, and both must ask while a copy
// runs. The first is answered No, the second Yes.
TEST_F(BusyWindow, ClosingWhileACopyRunsAsksFirstAndStopsItOnYes)
{
    StandInConsole console;
    const std::string local = Folder + "/games";
    MakeSparseGame(local + "/Big", 3ull << 30);
    WriteConfig(console, local);
    const std::string xbox = console.Root() + "/E/Games";
    fs::create_directories(xbox);
    bool stillOpen = false;
    RunWindow([&](Dialog& dialog, QtDialogView& view) {
        auto& window = static_cast<MainDlg&>(dialog);
        ClickButton(view, IDC_UPDATE);
        ASSERT_TRUE(WaitForOperations());
        ClickGame(view, IDC_LOCAL_LIST, 0);
        ClickButton(view, IDC_COPY_TO_XBOX);
        ASSERT_TRUE(ServeUntil([&] { return window.FileText == "data.bin"; }));
        // The answer has to be set before Close(), because the question is asked and answered
        // inside that call.
        Messages.Answer(IDNO);
        Close(view);
        stillOpen = view.isVisible() && !dialog.IsEnded();
        Messages.Answer(IDYES);
        // With a copy running Esc asks to quit, whereas during a connect it only cancels the
        // attempt. The Yes set above lets the window end, and RunWindow() with it.
        PressKey(view, Qt::Key_Escape);
    });
    EXPECT_TRUE(stillOpen) << "No keeps the window and the copy";
    EXPECT_EQ(Messages.Questions(), (std::vector<std::string>{"A copy is running. Stop it and quit?",
                                                             "A copy is running. Stop it and quit?"}));
    // Checked without any wait after the window has gone: closing must itself have waited for the
    // job to stop.
    EXPECT_EQ(RunningCopyJobs(), 0) << "the stopped job ended before the program would";
    EXPECT_FALSE(fs::exists(xbox + "/Big/data.bin"));
    EXPECT_TRUE(Messages.Texts().empty()) << "a job stopped by quitting reports nothing";
    WaitForOperations();
}

TEST_F(BusyWindow, ACopyShowsItsRateAndTimeLeftWhileItRunsAndItsSummaryAtTheEnd)
{
    // A slow link: one meg (1,024,000 bytes) in bursts of a quarter, a few seconds.
    StandInOptions slow;
    // 1,024,000 bytes at 250,000 a second take about 4.1 seconds, long enough for a rate to be
    // measured and shown. The options must be filled in before the console is built from them.
    slow.DataRate = 250'000;
    StandInConsole console(slow);
    const std::string local = Folder + "/games";
    fs::create_directories(local);
    const std::string xbox = console.Root() + "/E/Games";
    WritePatternFile(xbox + "/Slow Cove/data.bin", 1'024'000);
    WriteConfig(console, local);
    // How far the job is (percent, bytes done of the total), then its rate and time left, all in the
    // window's units.
    const std::regex rate(
        R"(^[0-9]{1,3}%, [0-9.]+ (bytes|megs) of 1\.0 megs, [0-9]+(\.[0-9])? (bytes|megs|gigs)/s(, [0-9].* left)?$)");
    // The amount is fixed, as 1,024,000 bytes are exactly 1.0 megs. Time and speed differ from run
    // to run, so only their form is matched.
    const std::regex summary(R"(^Copied 1 game, 1\.0 megs in [0-9.]+ s \([0-9.]+ (bytes|megs)/s\), verified$)");
    auto jobText = [](QtDialogView& view) { return Shown(view, IDC_JOB_TEXT).toStdString(); };
    // Filled in by the script and compared after the window has closed, so a mismatch doesn't
    // leave the script halfway.
    std::string shownWhileRunning, statusWhileRunning, shownAtTheEnd;
    RunWindow([&](Dialog&, QtDialogView& view) {
        ClickButton(view, IDC_UPDATE);
        ASSERT_TRUE(WaitForOperations());
        EXPECT_EQ(jobText(view), "");
        ClickGame(view, IDC_XBOX_LIST, 0);
        ClickButton(view, IDC_COPY_FROM_XBOX);
        // Also stops once no copy runs. If the rate never appeared, the test then fails below with
        // the text that was shown, not after a full minute of waiting.
        ASSERT_TRUE(ServeUntil([&] { return std::regex_match(jobText(view), rate) || RunningCopyJobs() == 0; }));
        shownWhileRunning = jobText(view);
        statusWhileRunning = Status(view).toStdString();
        SaveScreenshot(view, QStringLiteral("main-window-job-rate"));
        ASSERT_TRUE(WaitForCopyJobs());
        // The end of the job and the showing of its summary are separate events, so the text gets
        // its own wait.
        ASSERT_TRUE(ServeUntil([&] { return jobText(view).rfind("Copied", 0) == 0; }));
        shownAtTheEnd = jobText(view);
        // The status line is empty again while the summary stays in its own field.
        EXPECT_EQ(Status(view), QString());
        Close(view);
    });
    EXPECT_TRUE(std::regex_match(shownWhileRunning, rate)) << shownWhileRunning;
    EXPECT_EQ(statusWhileRunning, "Copying...");
    EXPECT_TRUE(std::regex_match(shownAtTheEnd, summary)) << shownAtTheEnd;
    EXPECT_TRUE(SameFileContent(xbox + "/Slow Cove/data.bin", local + "/Slow Cove/data.bin"));
    EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
}

} // namespace
