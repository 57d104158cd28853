#pragma once

// A TransferWindow for tests: real bars, and what it showed file by file,
// safe to use from a copy worker.

#include "app/TransferWindow.h"
#include "platform/ui/ProgressBar.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What the window showed for one file: its name, then, when the texts were
// pushed again after the file (after GameBar's position), the file bar's
// state, the number of calls the file bar got in between (SetRange32,
// SetStep, the steps, SetPos) and GameBar's position and calls.
struct FileShown {
    std::string Name;
    bool Finished = false;
    ProgressBar::State FileBar;
    uint64_t FileBarCalls = 0;
    int32_t GamePosition = 0;
    uint64_t GameBarCalls = 0;
};

class RecordingTransferWindow : public TransferWindow {
public:
    ProgressBar& TransferFileBar() override { return FileBar; }
    ProgressBar& TransferGameBar() override { return GameBar; }
    void ShowTransferFile(const std::string& name) override;
    void RefreshTransferTexts() override;

    std::vector<FileShown> Files() const;
    std::vector<std::string> Names() const;
    int Refreshes() const;

    ProgressBar FileBar;
    ProgressBar GameBar;

private:
    mutable std::mutex Lock;
    std::vector<FileShown> Shown;
    uint64_t FileCallsAtShow = 0;
    uint64_t GameCallsAtShow = 0;
    int RefreshCount = 0;
};
