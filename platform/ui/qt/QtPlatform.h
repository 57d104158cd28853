#pragma once

#include <functional>

class Dialog;
class QtDialogView;

// Puts the Qt front end behind the platform layer: modal dialogs show as real
// windows, messages as message boxes, and workers' window updates run on the
// GUI thread. Call once, on the GUI thread, after the QApplication exists.
void InstallQtPlatform();
// Takes it away again (before the QApplication goes).
void RemoveQtPlatform();

// For tests: a script that runs once the next dialog of the template opens,
// with the dialog and its view. Scripts run from the dialog's own event loop.
using QtDialogScript = std::function<void(Dialog&, QtDialogView&)>;
void ExpectQtDialog(int templateId, QtDialogScript script);
// For tests: messages are recorded by a MessageRecorder instead of a box when
// this is false (the default while a MessageRecorder lives is up to the test).
void UseQtMessageBoxes(bool use);
