/*
 * Follows a copy job from its first question to its report and shows it in the main window.
 * JobStarted sets up the overall bar and the lists of names; GameStarted then makes a file
 * listener that the file events go through until GameFinished drops it, so file events are valid
 * only between those two. JobFinished clears the display, refreshes the lists and words the
 * result. Bars are driven from the calling thread, while texts are handed to the window's thread
 * by lambdas that refer to local variables and so must have run before OnWindowThread returns.
 */
#include "app/WindowCopyObserver.h"

#include "app/JobNotification.h"
#include "platform/ui/Desktop.h"

#include "app/ConnectFailureText.h"
#include "app/MainDlg.h"
#include "platform/ui/TextFormat.h"
#include "app/WindowUnits.h"
#include "copyjob/JobSummary.h"
#include "platform/fs/LocalPath.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>

namespace {

// The part of a path after its last separator; the whole path without one.
std::string LastComponent(const std::string& path, char separator)
{
    // "/E/Games/Big" gives "Big"; a path that ends in the separator gives an empty name.
    const size_t at = path.rfind(separator);
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The range and the running sum both add sizes truncated game by game, so the bar ends exactly at
// its maximum: two games of 1,500,000 bytes make 1 + 1 = 2 units in both, where truncating their
// sum would make 3.
uint32_t OverallUnits(uint64_t bytes)
{
    return static_cast<uint32_t>(bytes / 1000000);
}

TransferOutcome TransferOutcomeOf(FileOutcome outcome)
{
    switch (outcome) {
    case FileOutcome::Arrived:
        return TransferOutcome::Arrived;
    case FileOutcome::Stopped:
        return TransferOutcome::Stopped;
    case FileOutcome::Failed:
        break;
    }
    // Failed, and with it a value outside the enumeration, ends up here.
    return TransferOutcome::Failed;
}

std::string Files(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

} // namespace

std::string StoppedJobText(const std::vector<std::string>& planned, const CopyReport& report)
{
    std::string text = "The copy was stopped.";
    for (const GameReport& game : report.Games)
        text += "\n" + CutName(game.Name) +
                (game.Complete ? ": complete (" + Files(game.FilesArrived) + ")"
                               : ": incomplete (" + Files(game.FilesArrived) + " arrived)");
    std::string rest;
    // Takes the reported games to be the first ones of the plan, in its order: with A, B and C
    // planned and one report, the text ends "Not copied: B, C".
    for (std::size_t i = report.Games.size(); i < planned.size(); ++i)
        rest += (rest.empty() ? "" : ", ") + CutName(planned[i]);
    if (!rest.empty())
        text += "\nNot copied: " + rest;
    // A partial upload the stop could not take back is where the user can see it.
    if (report.StoppedFile && !report.StoppedFile->PartialRemoved && !report.StoppedFile->PartialAt.empty())
        text += "\nThe partial file " + CutPathNames(report.StoppedFile->Path) + " stays on the Xbox: " +
                CutPathNames(report.StoppedFile->PartialAt);
    return text;
}


WindowCopyObserver::WindowCopyObserver(MainDlg& window, StatusText status) : Window(window), Status(std::move(status))
{
}

void WindowCopyObserver::ShowStatus(const std::string& text)
{
    if (Status)
        Window.OnWindowThread([&] { Status(text); });
}

CopyObserver::PreflightAnswer WindowCopyObserver::PreflightFound(const std::vector<PreflightFinding>& findings,
                                                                 const std::string& question)
{
    // A single fitted name among the findings is enough to offer the third choice; otherwise a
    // plain two-button box asks.
    const bool fitted = std::any_of(findings.begin(), findings.end(), [](const PreflightFinding& finding) {
        return finding.Kind == PreflightKind::FittedName;
    });
    if (!fitted)
        return MessageBox(question, "Copy anyway", "Cancel") == IDYES ? PreflightAnswer::CopyAnyway
                                                                     : PreflightAnswer::Cancel;
    // The order must match the buttons below, as the chosen button's position picks the answer. A
    // position outside 0 to 2 counts as Cancel, so a box left without a choice copies nothing.
    static const PreflightAnswer answers[] = {PreflightAnswer::CopyFitted, PreflightAnswer::CopyAnyway,
                                              PreflightAnswer::Cancel};
    const int chosen = MessageBoxChoice(question, {CopyFittedText, "Copy anyway", "Cancel"});
    return answers[chosen >= 0 && chosen < 3 ? chosen : 2];
}

CopyObserver::ExistingGameReply WindowCopyObserver::GameExists(const PlannedGame&, const std::string& question,
                                                               std::size_t laterGames)
{
    // Again in the order of the buttons; a position outside them means Skip, which leaves the game
    // at the destination as it is.
    static const ExistingGameAnswer answers[] = {ExistingGameAnswer::CopyMissing, ExistingGameAnswer::Replace,
                                                 ExistingGameAnswer::Skip};
    bool forRest = false;
    // The check box is offered only when more games follow; forRest stays false unless the box
    // sets it.
    const int chosen = MessageBoxChoice(question, {"Copy what is missing", "Replace", "Skip"},
                                        laterGames > 0 ? ForRestText : std::string(), &forRest);
    return ExistingGameReply(answers[chosen >= 0 && chosen < 3 ? chosen : 2], forRest);
}

void WindowCopyObserver::Reconnecting(const ReconnectWait& wait)
{
    const std::string text = ReconnectText(wait);
    Window.JobRate.Note(text);
    ShowStatus(text);
}

void WindowCopyObserver::JobStarted(const CopyPlan& plan, uint64_t totalBytes)
{
    Window.JobRate.Started(totalBytes, Clock::now());
    Games = plan.Games.size();
    Planned.clear();
    Arriving.clear();
    for (const PlannedGame& game : plan.Games) {
        Planned.push_back(game.Name);
        Arriving.push_back(DestinationName(game));
    }
    // The first game's direction stands for the whole job, and an empty plan leaves the member as
    // it was.
    if (!plan.Games.empty())
        Direction = plan.Games.front().Direction;
    uint32_t total = 0;
    for (const PlannedGame& game : plan.Games)
        total += OverallUnits(game.Size);
    Window.OverallBar.SetRange(0, total);
    Done = 0;
}

void WindowCopyObserver::GameStarted(std::size_t index, const PlannedGame& game)
{
    GameSize = game.Size;
    Window.GameBar.SetRange(0, static_cast<uint32_t>(game.Size / 1024000));
    // A fresh listener for each game starts its byte count at 0, so the game bar starts over too.
    // It shows no messages itself: failures are told together from the report in JobFinished.
    Files.emplace(Window, 0, false);
    // Source is a local path for an upload and a path on the Xbox, with '/', for a download.
    const char separator = game.Direction == CopyDirection::ToXbox ? LocalSeparator : '/';
    Window.OnWindowThread([&] {
        Window.GameText = LastComponent(game.Source, separator);
        Window.CountText = FormatText("[%d/%d]", static_cast<int>(index + 1), static_cast<int>(Games));
        Window.UpdateData(false);
    });
}

void WindowCopyObserver::FileStarted(const FileStart& file)
{
    // Kept as a member because FileFinished hands the same description back to the listener, which
    // needs its size and direction.
    File = TransferFileInfo{file.Name, "", file.Size,
                            Direction == CopyDirection::ToXbox ? TransferDirection::Upload : TransferDirection::Download};
    Files->FileStarted(File);
}

void WindowCopyObserver::BytesMoved(const Progress& progress)
{
    Files->BytesMoved(progress.FileBytes);
    // The file bar follows the bytes of this file, the rate those of the whole job.
    Window.JobRate.Moved(progress.JobBytes, progress.When);
}

void WindowCopyObserver::FileFinished(const FileEnd& file)
{
    // Message stays empty; the outcome alone decides whether the bar gets its last step.
    TransferFileResult result;
    result.Outcome = TransferOutcomeOf(file.Outcome);
    result.Bytes = file.Bytes;
    Files->FileFinished(File, result);
}

void WindowCopyObserver::GameFinished(std::size_t, const GameReport&)
{
    Window.GameBar.SetPos(0);
    // Added for every game that finishes, complete or not, so that the bar keeps in step with the
    // plan.
    Done += OverallUnits(GameSize);
    Window.OverallBar.SetPos(static_cast<int32_t>(Done));
    Files.reset();
}

void WindowCopyObserver::JobFinished(const CopyReport& report)
{
    Window.JobRate.Stopped(Clock::now());
    if (report.Cancelled)
        ShowStatus(SummaryLine(report, WindowUnits()));
    // Without a connection nothing was copied, so the lists are not refreshed; a box appears only
    // if the report holds a connect failure.
    if (!report.Connected) {
        if (report.ConnectFailed)
            MessageBox(ConnectFailureMessage(*report.ConnectFailed));
        return;
    }
    Window.OnWindowThread([&] {
        Window.FileText.clear();
        Window.GameText.clear();
        Window.CountText.clear();
        Window.GameBar.SetPos(0);
        Window.OverallBar.SetPos(0);
        Window.FileBar.SetPos(0);
        Window.UpdateData(false);
    });
    // Every game the job touched is measured again at its destination, and
    // one it left incomplete says so there until a later copy completes it.
    std::vector<std::pair<std::string, bool>> touched;
    // Reports carry the plan's name, but sizes are kept under the name at the destination, which
    // can differ; the shared index of Planned and Arriving leads from one to the other. Skipped
    // games are left out, as the job did not change them.
    for (const GameReport& game : report.Games)
        for (std::size_t i = 0; i < Planned.size(); ++i)
            if (Planned[i] == game.Name && !game.Skipped)
                touched.push_back({Arriving[i], game.Complete});
    const GameSide side = Direction == CopyDirection::FromXbox ? GameSide::Local : GameSide::Xbox;
    Window.OnWindowThread([&] { Window.ForgetSizes(side, touched); });
    // Both sides' free space is read again, whichever way the job went.
    if (Direction == CopyDirection::FromXbox) {
        Window.RefreshLocalList();
        Window.RefreshXboxList();
    } else {
        Window.RefreshXboxList();
        Window.RefreshLocalSpace();
    }
    Window.OnWindowThread([&] {
        Window.GameBar.SetPos(0);
        Window.FileBar.SetPos(0);
        Window.UpdateData(false);
    });
    ShowStatus(SummaryLine(report, WindowUnits()));
    std::string message = ReportMessage(report);
    // StoppedJobText is never empty, so a stopped job always ends with a message box, with the
    // report's own message, if there is one, below it.
    if (report.Stopped)
        message = StoppedJobText(Planned, report) + (message.empty() ? "" : "\n" + message);
    Window.JobRate.Ended(report, message.empty());
    // A long job whose end the user is not looking at: the desktop tells.
    if (const std::optional<JobNotification> notice = NotificationOfJob(report, Direction, message))
        if (!IsWindowActive())
            ShowDesktopNotification(notice->Summary, notice->Body);
    if (!message.empty())
        MessageBox(message);
}
