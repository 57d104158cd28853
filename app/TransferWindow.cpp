/*
 * Turns the events of file transfers into movements of a TransferWindow's bars and texts. The
 * listener keeps two counts: the steps already given to the file bar, which start over with each
 * file, and the bytes of the files handled, which run on for the listener's whole life and place
 * the game bar.
 */
#include "app/TransferWindow.h"

#include "platform/ui/MessageBox.h"

#include <limits>

namespace {

int32_t ClampToBar(uint64_t value)
{
    return value > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                 : static_cast<int32_t>(value);
}

// The file bar counts 8192-byte blocks: a step for every block begun.
uint64_t BlocksBegun(uint64_t bytes)
{
    // Rounds up, where FileBarBlocks rounds down: 1 and 8192 bytes give 1, 8193 bytes give 2, and
    // 0 stays 0.
    return (bytes + 8191) / 8192;
}

} // namespace

int32_t FileBarBlocks(uint64_t bytes)
{
    return ClampToBar(bytes / 8192);
}

int32_t GameBarUnits(uint64_t bytes)
{
    return ClampToBar(bytes / 1024000);
}

WindowTransferListener::WindowTransferListener(TransferWindow& window, uint64_t bytesDone, bool showMessages,
                                               std::stop_token stop)
    : Window(window), BytesDone(bytesDone), ShowMessages(showMessages), Stop(std::move(stop))
{
}

void WindowTransferListener::FileStarted(const TransferFileInfo& file)
{
    DataStarted = false;
    StepsDone = 0;
    FileSize = file.Size;
    Window.ShowTransferFile(file.Name);
}

void WindowTransferListener::BytesMoved(uint64_t fileBytes)
{
    ProgressBar& bar = Window.TransferFileBar();
    if (!DataStarted) {
        DataStarted = true;
        bar.SetRange32(0, FileBarBlocks(FileSize));
        bar.SetStep(1);
    }
    // fileBytes is the file's running total, not an increment, so only the missing steps are made:
    // 20,000 bytes after 8,192 take the bar from 1 step to 3.
    for (const uint64_t target = BlocksBegun(fileBytes); StepsDone < target; ++StepsDone)
        bar.StepIt();
}

void WindowTransferListener::FileFinished(const TransferFileInfo& file, const TransferFileResult& result)
{
    ProgressBar& bar = Window.TransferFileBar();
    if (DataStarted) {
        // The read that found the source's end.
        if (result.Outcome == TransferOutcome::Arrived)
            bar.StepIt();
        if (file.Direction == TransferDirection::Upload)
            bar.SetPos(0);
    }
    DataStarted = false;
    if (ShowMessages && !result.Message.empty())
        MessageBox(result.Message);
    // The listed size counts whatever the outcome, so the game bar also moves on past a file that
    // failed or was stopped.
    BytesDone += file.Size;
    Window.TransferGameBar().SetPos(GameBarUnits(BytesDone));
    Window.RefreshTransferTexts();
}

void WindowTransferListener::Problem(const std::string& /*path*/, const std::string& text,
                                     const std::string& /*reason*/)
{
    if (ShowMessages)
        MessageBox(text);
}
