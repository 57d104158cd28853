/*
 * Connects the platform layer's hooks for GUI-thread calls, modal dialogs and message boxes to Qt.
 * InstallQtPlatform registers a dispatcher and a runner, plus four box functions when boxes are
 * enabled; RemoveQtPlatform unregisters them. Work handed over by a worker runs in the GUI
 * thread's event loop while the worker waits, and a dialog or box runs a nested loop until it is
 * answered. Handed-over work and closed boxes end by syncing the open views, since the Dialog
 * objects may have changed meanwhile.
 */
#include "platform/ui/qt/QtPlatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <deque>
#include <map>
#include <mutex>

#include "platform/ui/Dialog.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/qt/AppIcon.h"
#include "platform/ui/qt/QtDesktop.h"
#include "platform/ui/qt/QtDialogView.h"

namespace {

class QtGuiDispatcher : public QObject, public GuiDispatcher {
public:
    // A QObject belongs to the thread that created it, so the GUI thread is the one that made the
    // first InstallQtPlatform call.
    bool IsGuiThread() const override { return QThread::currentThread() == thread(); }

    void RunAndWait(const std::function<void()>& fn) override
    {
        // A blocking queued call deadlocks when made on the GUI thread itself, so only other
        // threads may come here, and the GUI thread must be running its event loop. Because the
        // caller waits for the lambda to end, capturing fn by reference is enough.
        QMetaObject::invokeMethod(
            this,
            [&fn] {
                fn();
                QtDialogView::SyncAll();
            },
            Qt::BlockingQueuedConnection);
    }

    void ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) override
    {
        QElapsedTimer timer;
        timer.start();
        // done is asked before the clock is read: with a limit of 0 it is still called once, but
        // no events are handled. The limit is checked between rounds, so a slow handler can
        // overrun it.
        while (!done() && timer.elapsed() < limit.count())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

std::mutex ScriptLock;
std::map<int, std::deque<QtDialogScript>>& Scripts()
{
    static std::map<int, std::deque<QtDialogScript>> scripts;
    return scripts;
}

class QtModalRunner : public ModalRunner {
public:
    int Run(Dialog& dialog) override
    {
        QtDialogView view(dialog, QApplication::activeWindow());
        dialog.BeginModal();
        view.Sync();
        // If the dialog has already ended by now, no window is shown and a script queued for this
        // template stays for the next one.
        if (dialog.IsEnded())
            return dialog.GetResult();
        QtDialogScript script;
        {
            std::lock_guard<std::mutex> guard(ScriptLock);
            auto& queue = Scripts()[dialog.GetTemplate().Id];
            if (!queue.empty()) {
                script = std::move(queue.front());
                queue.pop_front();
            }
        }
        // The zero timer fires once exec's event loop runs. ScriptLock is released by then, so the
        // script may itself call ExpectQtDialog.
        if (script)
            QTimer::singleShot(0, &view, [&dialog, &view, script] { script(dialog, view); });
        view.exec();
        // Should exec return with the dialog not yet ended, it is ended as cancelled before the
        // result is read.
        if (!dialog.IsEnded())
            dialog.EndDialog(IDCANCEL);
        return dialog.GetResult();
    }
};

QtGuiDispatcher* Dispatcher = nullptr;
QtModalRunner* Runner = nullptr;
// Read at install and at removal, so a change does not touch sinks already registered.
bool MessageBoxes = true;

int ShowMessageBox(const std::string& text)
{
    int result = IDOK;
    RunOnGuiThread([&] {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("quaylift"), QString::fromUtf8(text.c_str()),
                        QMessageBox::Ok, QApplication::activeWindow());
        box.setWindowIcon(AppIcon());
        box.exec();
        QtDialogView::SyncAll();
    });
    return result;
}

// A question; No is the default button, and Esc or the close box answer No.
int ShowQuestionBox(const std::string& text, unsigned)
{
    int result = IDNO;
    RunOnGuiThread([&] {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("quaylift"), QString::fromUtf8(text.c_str()),
                        QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
        box.setObjectName(QStringLiteral("question"));
        box.setWindowIcon(AppIcon());
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        result = box.exec() == QMessageBox::Yes ? IDYES : IDNO;
        QtDialogView::SyncAll();
    });
    return result;
}

// A question with two buttons of the caller's names; the second is the
// default, and Esc or the close box answer it.
int ShowNamedQuestionBox(const std::string& text, const std::string& yesButton, const std::string& noButton)
{
    int result = IDNO;
    RunOnGuiThread([&] {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("quaylift"), QString::fromUtf8(text.c_str()),
                        QMessageBox::NoButton, QApplication::activeWindow());
        box.setObjectName(QStringLiteral("question"));
        box.setWindowIcon(AppIcon());
        QPushButton* yes = box.addButton(QString::fromUtf8(yesButton.c_str()), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QString::fromUtf8(noButton.c_str()), QMessageBox::NoRole);
        yes->setObjectName(QStringLiteral("yes"));
        no->setObjectName(QStringLiteral("no"));
        box.setDefaultButton(no);
        box.setEscapeButton(no);
        box.exec();
        // With buttons added by text and role, exec's return value does not identify them, so the
        // clicked button is compared by pointer.
        result = box.clickedButton() == yes ? IDYES : IDNO;
        QtDialogView::SyncAll();
    });
    return result;
}

// A question with the caller's buttons in their order and, when asked for, a
// check box below the text; the last button is the default, and Esc or the
// close box answer it.
int ShowChoiceBox(const std::string& text, const std::vector<std::string>& buttons, const std::string& forAllText,
                  bool* forAll)
{
    // Answers are indexes into buttons: with three of them the result starts at 2, the last. The
    // list must not be empty, as added.back() is used below.
    int result = static_cast<int>(buttons.size()) - 1;
    RunOnGuiThread([&] {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("quaylift"), QString::fromUtf8(text.c_str()),
                        QMessageBox::NoButton, QApplication::activeWindow());
        box.setObjectName(QStringLiteral("question"));
        box.setWindowIcon(AppIcon());
        std::vector<QPushButton*> added;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            QPushButton* button = box.addButton(QString::fromUtf8(buttons[i].c_str()), QMessageBox::ActionRole);
            button->setObjectName(QStringLiteral("choice%1").arg(i));
            added.push_back(button);
        }
        QCheckBox* check = nullptr;
        if (!forAllText.empty()) {
            check = new QCheckBox(QString::fromUtf8(forAllText.c_str()));
            check->setObjectName(QStringLiteral("forall"));
            box.setCheckBox(check);
        }
        box.setDefaultButton(added.back());
        box.setEscapeButton(added.back());
        box.exec();
        for (std::size_t i = 0; i < added.size(); ++i)
            if (box.clickedButton() == added[i])
                result = static_cast<int>(i);
        // Written whichever button closed the box; without a check box the caller's value stays as
        // it was.
        if (forAll != nullptr && check != nullptr)
            *forAll = check->isChecked();
        QtDialogView::SyncAll();
    });
    return result;
}

} // namespace

void InstallQtPlatform()
{
    if (Dispatcher == nullptr) {
        Dispatcher = new QtGuiDispatcher;
        Runner = new QtModalRunner;
    }
    SetGuiDispatcher(Dispatcher);
    SetModalRunner(Runner);
    InstallQtDesktop();
    if (MessageBoxes) {
        SetMessageSink(ShowMessageBox);
        SetQuestionSink(ShowQuestionBox);
        SetNamedQuestionSink(ShowNamedQuestionBox);
        SetChoiceSink(ShowChoiceBox);
    }
    QApplication::setWindowIcon(AppIcon());
}

void RemoveQtPlatform()
{
    SetGuiDispatcher(nullptr);
    SetModalRunner(nullptr);
    RemoveQtDesktop();
    if (MessageBoxes) {
        SetMessageSink(nullptr);
        SetQuestionSink(nullptr);
        SetNamedQuestionSink(nullptr);
        SetChoiceSink(nullptr);
    }
}

void ExpectQtDialog(int templateId, QtDialogScript script)
{
    std::lock_guard<std::mutex> guard(ScriptLock);
    // Scripts for one template are taken in the order queued: after two calls with id 132, the
    // first Setup dialog gets the first script and the next gets the second.
    Scripts()[templateId].push_back(std::move(script));
}

void UseQtMessageBoxes(bool use)
{
    MessageBoxes = use;
}
