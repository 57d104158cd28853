#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <string>

#include "platform/ui/qt/QtDialogView.h"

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
