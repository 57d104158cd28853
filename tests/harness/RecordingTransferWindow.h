#pragma once

#include "ftp/TransferWindow.h"

#include <mutex>
#include <string>
#include <vector>

// A TransferWindow for tests: real bars, and a record of the file names
// shown and of the text refreshes, safe to use from a copy worker.
class RecordingTransferWindow : public TransferWindow {
public:
    ProgressBar& TransferFileBar() override { return FileBar; }
    ProgressBar& TransferGameBar() override { return GameBar; }
    void ShowTransferFile(const std::string& name) override;
    void RefreshTransferTexts() override;

    std::vector<std::string> ShownFiles() const;
    int Refreshes() const;

    ProgressBar FileBar;
    ProgressBar GameBar;

private:
    mutable std::mutex Lock;
    std::vector<std::string> Shown;
    int RefreshCount = 0;
};
