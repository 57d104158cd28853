#pragma once

#include <string>

#include "platform/ui/ProgressBar.h"

// What the transfers show while they run: the name of the file in transfer,
// the bar of that file and the bar of the game. The main window provides it;
// tests provide recorders. Every call may come from a copy worker.
class TransferWindow {
public:
    virtual ~TransferWindow() = default;

    virtual ProgressBar& TransferFileBar() = 0;
    virtual ProgressBar& TransferGameBar() = 0;
    // Sets the file-name text and pushes the window's texts to the screen
    // (FileText = name; UpdateData(FALSE)), on the window's thread.
    virtual void ShowTransferFile(const std::string& name) = 0;
    // Pushes the window's texts to the screen again (UpdateData(FALSE)).
    virtual void RefreshTransferTexts() = 0;
};
