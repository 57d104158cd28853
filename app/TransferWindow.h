#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "ftp/TransferListener.h"
#include "platform/ui/ProgressBar.h"

// Units of the bars: FileBar counts 8192-byte blocks, GameBar 1,024,000 bytes
// (both held to the bar's 32-bit range).
int32_t FileBarBlocks(uint64_t bytes);
int32_t GameBarUnits(uint64_t bytes);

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

// The transfers' events shown on a TransferWindow, as the window has always
// shown them:
// - a file starting shows its name;
// - once its data start, FileBar gets the range 0 to size / 8192 and step 1,
//   then one step per 8192 bytes begun, and one more for the source's end;
//   an upload's bar returns to 0 afterwards, a download's stays;
// - after each file GameBar stands at the game's running count (listed sizes
//   of the files handled, starting at bytesDone) in units of 1,024,000, and
//   the texts are pushed again.
// With showMessages, every failure's single-line message is shown in a
// message box as it happens; without, the caller gathers them.
class WindowTransferListener : public TransferListener {
public:
    WindowTransferListener(TransferWindow& window, uint64_t bytesDone, bool showMessages,
                           std::stop_token stop = {});

    void FileStarted(const TransferFileInfo& file) override;
    void BytesMoved(uint64_t fileBytes) override;
    void FileFinished(const TransferFileInfo& file, const TransferFileResult& result) override;
    void Problem(const std::string& path, const std::string& text, const std::string& reason) override;
    std::stop_token StopToken() const override { return Stop; }

    uint64_t Count() const { return BytesDone; }

private:
    TransferWindow& Window;
    uint64_t BytesDone;
    bool ShowMessages;
    std::stop_token Stop;
    uint64_t FileSize = 0;
    bool DataStarted = false;
    uint64_t StepsDone = 0;
};
