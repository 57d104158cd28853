#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <optional>
#include <string>
#include <vector>

#include "copyjob/CopyObserver.h"
#include "app/TransferWindow.h"

class MainDlg;

// What a stopped job tells: each game it tried, complete or with the files
// that had arrived, then the planned games it did not reach.
std::string StoppedJobText(const std::vector<std::string>& planned, const CopyReport& report);

// Shows a copy job in the main window as the window has always shown one:
// OverallBar counts the job in units of 1,000,000 bytes (each game's size
// truncated, the range's 16-bit bound), GameBar each game in units of
// 1,024,000 bytes, FileBar each file in blocks of 8192 bytes; GameText,
// CountText and FileText name the game, its ordinal and the file. At the end
// the texts and bars are cleared, the destination's list is refreshed and the
// bars are cleared once more; then the job's report, if it has anything to
// tell, is shown in one message box. The job's rate and time left, and its
// summary, go to the window's JobRate.
//
// The job's questions are message boxes: "Copy anyway" / "Cancel" for what
// the check before an upload found ("Copy with fitted names" first when it
// offers a game a name that fits the Xbox); "Copy what is missing" / "Replace" /
// "Skip" for a game already at the destination, with the check box
// ForRestText when more games follow in the job. The waits before
// reconnecting ("The link to the Xbox dropped ...") and, at the end, the
// job's summary line ("Copied 3 games, 4.2 GB in 6 min 12 s, verified") go
// to status, a one-line text of the window, on the window's thread.
//
// Runs on the job's worker. The bars are driven directly (each has its own
// lock); texts and message boxes go to the window's thread.
class WindowCopyObserver : public CopyObserver {
public:
    static inline const std::string ForRestText = "Do the same for the other games of this copy";
    static inline const std::string CopyFittedText = "Copy with fitted names";

    using StatusText = std::function<void(const std::string& text)>;
    explicit WindowCopyObserver(MainDlg& window, StatusText status = {});

    PreflightAnswer PreflightFound(const std::vector<PreflightFinding>& findings,
                                   const std::string& question) override;
    ExistingGameReply GameExists(const PlannedGame& game, const std::string& question,
                                 std::size_t laterGames) override;
    void Reconnecting(const ReconnectWait& wait) override;

    void JobStarted(const CopyPlan& plan, uint64_t totalBytes) override;
    void GameStarted(std::size_t index, const PlannedGame& game) override;
    void FileStarted(const FileStart& file) override;
    void BytesMoved(const Progress& progress) override;
    void FileFinished(const FileEnd& file) override;
    void GameFinished(std::size_t index, const GameReport& game) override;
    void JobFinished(const CopyReport& report) override;

private:
    void ShowStatus(const std::string& text);

    MainDlg& Window;
    StatusText Status;
    std::size_t Games = 0;
    std::vector<std::string> Planned;    // the plan's game names
    std::vector<std::string> Arriving;   // their names at the destination, in the same order
    CopyDirection Direction = CopyDirection::ToXbox;
    uint32_t Done = 0;                   // the overall bar's running sum
    uint64_t GameSize = 0;
    std::optional<WindowTransferListener> Files;  // the game's file and game bars
    TransferFileInfo File;
};
