#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <chrono>
#include <string>

#include "platform/ui/qt/QtDialogView.h"
#include "platform/ui/qt/QtPlatform.h"

// Writes a picture of the window into the build folder's screenshots/.
void SaveScreenshot(QWidget& window, const QString& name);

// The widget of a control id in an open view, of the kind asked for.
template <class W>
W* ControlWidget(QtDialogView& view, int id)
{
    return qobject_cast<W*>(view.Widget(id));
}

// Types text into an edit the way a user does (focus, then keys).
void TypeInto(QtDialogView& view, int id, const QString& text);
// Clicks a push button with the mouse.
void ClickButton(QtDialogView& view, int id);
// Presses a key on the focused widget of the view.
void PressKey(QtDialogView& view, Qt::Key key);

// Plays the user in the next dialog of the template, like ExpectQtDialog
// (which GUI tests leave to this), and makes sure the test cannot wait
// forever in it: a script that returns (at its end, or early on a failed
// ASSERT) with its dialog still open fails the test and closes the dialog.
void ExpectDialog(int templateId, QtDialogScript script);

// Watches the modal windows while the GUI tests run: one that no script of
// ExpectDialog plays (a box or dialog nobody expected) fails the test and is closed once it has waited the limit for an answer; a
// popup menu still open after a failed ASSERT is closed at once. Scripts left
// unused when a test ends are dropped, so they cannot answer a later test's
// dialogs. Call once, after the QApplication exists.
void WatchForUnansweredWindows();
// How long a modal window may wait with no script playing it (10 seconds
// unless set); returns the previous limit.
std::chrono::milliseconds SetUnansweredWindowLimit(std::chrono::milliseconds limit);
