/*
 * Drives windows as a user would and keeps an open modal window from blocking a test run.
 * ExpectDialog wraps a script, lists its window as played while the script runs, and fails the
 * test and closes the window if the script returns with it open. A timer looks for modal windows
 * that are not in that list and closes them after a limit. Scripts that have not run share a flag
 * with their wrapper, so the end of a test can disarm them. WatchForUnansweredWindows must be
 * called once the QApplication exists, or neither the timer nor that cleanup is in place.
 */
#include "GuiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"

void SaveScreenshot(QWidget& window, const QString& name)
{
    const QString folder = QStringLiteral(QUAYLIFT_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void TypeInto(QtDialogView& view, int id, const QString& text)
{
    // With no line edit behind the id nothing is typed and no failure is added here; the caller's
    // checks have to show it.
    auto* edit = ControlWidget<QLineEdit>(view, id);
    if (edit == nullptr)
        return;
    edit->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(edit, text);
}

void ClickButton(QtDialogView& view, int id)
{
    if (auto* button = ControlWidget<QPushButton>(view, id))
        QTest::mouseClick(button, Qt::LeftButton);
}

void PressKey(QtDialogView& view, Qt::Key key)
{
    // With no focused widget the key goes to the view itself.
    QWidget* target = view.focusWidget() != nullptr ? view.focusWidget() : &view;
    QTest::keyClick(target, key);
}

namespace {

// The windows whose script is running, the innermost last.
std::vector<const QWidget*>& PlayedWindows()
{
    // A list, because scripts nest: while the main window's script runs, it can open a dialog
    // whose own script runs inside it.
    static std::vector<const QWidget*> windows;
    return windows;
}

// A window is played while its script runs.
class Playing {
public:
    explicit Playing(const QWidget& window) : Window(&window) { PlayedWindows().push_back(Window); }
    // Being a destructor, this also runs when a failed ASSERT returns early from the script.
    ~Playing()
    {
        auto& windows = PlayedWindows();
        windows.erase(std::find(windows.begin(), windows.end(), Window));
    }
    // A copy would take the same entry out twice, and the second erase would be given the end
    // iterator.
    Playing(const Playing&) = delete;
    Playing& operator=(const Playing&) = delete;

private:
    const QWidget* Window;
};

bool IsPlayed(const QWidget& window)
{
    const auto& windows = PlayedWindows();
    return std::find(windows.begin(), windows.end(), &window) != windows.end();
}

// Scripts handed to ExpectQtDialog that have not run yet; each may run while
// its flag holds.
std::vector<std::shared_ptr<bool>>& WaitingScripts()
{
    static std::vector<std::shared_ptr<bool>> scripts;
    return scripts;
}

std::chrono::milliseconds UnansweredLimit{10000};

// How a failure names a window: its title, the template of a dialog, the
// text of a message box.
std::string Describe(QWidget& window)
{
    std::string text = "\"" + window.windowTitle().toStdString() + "\"";
    if (auto* view = qobject_cast<QtDialogView*>(&window))
        text += " (dialog " + std::to_string(view->Model().GetTemplate().Id) + ")";
    else if (const auto* box = qobject_cast<const QMessageBox*>(&window))
        text += " saying \"" + box->text().toStdString() + "\"";
    return text;
}

// Closes a window with its close box, as a user would, and for sure if it
// stays open.
void CloseWindow(QWidget& window)
{
    // A window may refuse to close, so its visibility decides whether the stronger ways below are
    // needed.
    window.close();
    if (!window.isVisible())
        return;
    if (auto* view = qobject_cast<QtDialogView*>(&window)) {
        // Ending through the model gives DoModal its result, IDCANCEL, which the tests of
        // unanswered dialogs expect.
        view->Model().EndDialog(IDCANCEL);
        view->Sync();
    } else if (auto* dialog = qobject_cast<QDialog*>(&window)) {
        dialog->done(QDialog::Rejected);
    } else {
        window.hide();
    }
}

// Looks at the topmost modal window a few times a second, while the event
// loop runs.
class UnansweredWindowWatch {
public:
    UnansweredWindowWatch()
    {
        // Owned by the application, so it is gone when the QApplication is. The slot captures
        // this, so the watch must live at least as long; it is never deleted.
        auto* timer = new QTimer(qApp);
        timer->setInterval(100);
        QObject::connect(timer, &QTimer::timeout, [this] { Look(); });
        timer->start();
    }

private:
    void Look()
    {
        // Between tests there is no test to fail.
        if (::testing::UnitTest::GetInstance()->current_test_info() == nullptr)
            return;
        // Scripts open popups on purpose, so one is closed only after a fatal failure, when the
        // script that would have closed it has probably ended.
        if (QWidget* popup = QApplication::activePopupWidget(); popup != nullptr && ::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "A popup menu was still open after a failed ASSERT; closed it so the test can end.";
            popup->close();
        }
        QWidget* modal = QApplication::activeModalWidget();
        // A played window counts as no window at all, which also resets the wait below.
        if (modal != nullptr && IsPlayed(*modal))
            modal = nullptr;
        // The wait is counted from the first look that finds the window, not from its opening.
        // Another window, or none, starts it afresh.
        if (modal != Waiting) {
            Waiting = modal;
            Since.start();
            return;
        }
        // Since has been started by now: a window gets here only by being equal to Waiting, which
        // is set together with it.
        if (modal == nullptr || Since.elapsed() < UnansweredLimit.count())
            return;
        ADD_FAILURE() << "The window " << Describe(*modal) << " waited " << Since.elapsed() / 1000.0
                      << " s for an answer with no script of ExpectDialog playing it; closed it so the test can end.";
        // Cleared first, so a window that outlives the closing gets a full new wait instead of a
        // failure at each look.
        Waiting = nullptr;
        CloseWindow(*modal);
    }

    // Turns null when the window is deleted, so a later window at the same address is not taken
    // for it.
    QPointer<QWidget> Waiting;
    QElapsedTimer Since;
};

// Drops the scripts a test left unused.
class DropUnusedScripts : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // The wrappers are still registered with ExpectQtDialog and hold these same flags, so
        // clearing the list alone would not stop them.
        for (auto& script : WaitingScripts())
            *script = false;
        WaitingScripts().clear();
    }
};

} // namespace

void ExpectDialog(int templateId, QtDialogScript script)
{
    auto mayRun = std::make_shared<bool>(true);
    WaitingScripts().push_back(mayRun);
    ExpectQtDialog(templateId, [script = std::move(script), mayRun](Dialog& dialog, QtDialogView& view) {
        // A script whose test has ended leaves the dialog untouched; as nothing plays it, the
        // watch closes it after the limit.
        if (!*mayRun)
            return;
        *mayRun = false;
        // Taken off the list before the script runs, so what is left there at the end of a test
        // has not been used.
        auto& waiting = WaitingScripts();
        waiting.erase(std::remove(waiting.begin(), waiting.end(), mayRun), waiting.end());
        {
            // The inner block ends the playing before the window is checked and closed.
            Playing playing(view);
            script(dialog, view);
        }
        if (!view.isVisible() || dialog.IsEnded())
            return;
        ADD_FAILURE() << "The script of the window " << Describe(view)
                      << " returned with the window still open"
                      << (::testing::Test::HasFatalFailure() ? " (after a failed ASSERT, which ends a script early)" : "")
                      << "; closed it so the test can end.";
        CloseWindow(view);
    });
}

void WatchForUnansweredWindows()
{
    static UnansweredWindowWatch* watch = nullptr;
    if (watch != nullptr)
        return;
    // Never deleted, since the timer calls into it. The listener appended next belongs to
    // GoogleTest from then on.
    watch = new UnansweredWindowWatch;
    ::testing::UnitTest::GetInstance()->listeners().Append(new DropUnusedScripts);
}

std::chrono::milliseconds SetUnansweredWindowLimit(std::chrono::milliseconds limit)
{
    return std::exchange(UnansweredLimit, limit);
}
