#include "copyjob/CopyJob.h"

#include "ftp/EntryName.h"
#include "ftp/XboxFtp.h"
#include "platform/fs/LocalPath.h"

#include <optional>

namespace {

// The game's files below its local folder: the path of a local file
// relative to root, or the name alone when the file has no local path (a
// file of an image).
std::string PathInGame(const std::string& root, const TransferFileInfo& file)
{
    const std::string& path = file.LocalPath;
    if (path.empty())
        return file.Name;
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == LocalSeparator)
        return path.substr(root.size() + 1);
    return path;
}

std::string PathInGame(const std::string& root, const std::string& path)
{
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
        (path[root.size()] == '/' || path[root.size()] == LocalSeparator))
        return path.substr(root.size() + 1);
    return path == root ? std::string() : path;
}

FileOutcome OutcomeOf(TransferOutcome outcome)
{
    switch (outcome) {
    case TransferOutcome::Arrived:
        return FileOutcome::Arrived;
    case TransferOutcome::Stopped:
        return FileOutcome::Stopped;
    case TransferOutcome::Failed:
        break;
    }
    return FileOutcome::Failed;
}

// Hears the transfers of one job and turns them into the observer's events
// and the report.
class JobListener : public TransferListener {
public:
    JobListener(XboxFtp& ftp, CopyObserver& observer, CopyReport& report, std::stop_token userStop)
        : Ftp(ftp), Observer(observer), Report(report), UserStop(std::move(userStop)),
          ForwardStop(UserStop, [this] { Stop.request_stop(); })
    {
    }

    void BeginGame(const PlannedGame& game, GameReport& gameReport)
    {
        Game = &game;
        Current = &gameReport;
        GameBytes = 0;
        GameProblems = 0;
    }

    void FileStarted(const TransferFileInfo& file) override
    {
        File.Name = file.Name;
        File.Path = PathInGame(LocalRoot(), file);
        File.Size = file.Size;
        FileBytes = 0;
        ++Current->FilesTried;
        Observer.FileStarted(File);
    }

    void BytesMoved(uint64_t fileBytes) override
    {
        const uint64_t more = fileBytes >= FileBytes ? fileBytes - FileBytes : 0;
        FileBytes = fileBytes;
        GameBytes += more;
        JobBytes += more;
        Current->BytesMoved += more;
        Observer.BytesMoved(CopyObserver::Progress{FileBytes, GameBytes, JobBytes, CopyObserver::Clock::now()});
    }

    void FileFinished(const TransferFileInfo& file, const TransferFileResult& result) override
    {
        CopyObserver::FileEnd end;
        end.File = File;
        end.Outcome = OutcomeOf(result.Outcome);
        end.Bytes = result.Bytes;
        end.Reason = result.Reason;
        end.SizeMismatch = end.Outcome == FileOutcome::Arrived && result.Bytes != file.Size;
        Observer.FileFinished(end);

        if (end.Outcome == FileOutcome::Arrived) {
            ++Current->FilesArrived;
            if (end.SizeMismatch)
                AddProblem(File.Path, "File " + CutName(File.Path) + " of " + CutName(Game->Name) + " arrived with " +
                                          std::to_string(result.Bytes) + " bytes instead of the " +
                                          std::to_string(file.Size) + " listed; it was kept");
            return;
        }
        if (end.Outcome == FileOutcome::Stopped)
            return;
        if (result.ConnectionLost) {
            ConnectionLost(result.Reason);
            return;
        }
        AddProblem(File.Path, !result.Message.empty()
                                  ? result.Message
                                  : "Couldn't copy file " + CutName(File.Path) + " of " + CutName(Game->Name) +
                                        (result.Reason.empty() ? std::string() : ": " + result.Reason));
    }

    void FilesFound(std::size_t count) override { Current->FilesKnown += count; }

    void Problem(const std::string& path, const std::string& text, const std::string& reason) override
    {
        if (!ConnectionUsable()) {
            ConnectionLost(reason);
            return;
        }
        AddProblem(PathInGame(Game->Direction == CopyDirection::ToXbox ? Game->Destination : Game->Source, path),
                   text);
    }

    std::stop_token StopToken() const override { return Stop.get_token(); }

    bool UserStopped() const { return UserStop.stop_requested(); }
    bool Ended() const { return Stop.stop_requested(); }
    bool GameHadProblems() const { return GameProblems != 0; }

    // A problem of the job outside any one transfer (a game skipped).
    void AddProblem(const std::string& path, const std::string& text)
    {
        CopyProblem problem{Game->Name, path, text};
        Report.Problems.push_back(problem);
        ++GameProblems;
        Observer.Problem(problem);
    }

    // The control connection is gone: the job stops trying.
    void ConnectionLost(const std::string& reason)
    {
        if (!Report.Lost) {
            ConnectionLoss loss;
            loss.Game = Game->Name;
            loss.Reason = reason.empty() ? LostReason : reason;
            Report.Lost = loss;
        }
        Stop.request_stop();
    }

    // Fills in the counts of the game that was in hand when the connection broke.
    void FinishLoss(const GameReport& game)
    {
        if (Report.Lost && Report.Lost->Game == game.Name) {
            Report.Lost->FilesArrived = game.FilesArrived;
            Report.Lost->FilesKnown = game.FilesKnown;
        }
    }

    bool ConnectionUsable() const
    {
        const FtpConnection* connection = Ftp.GetConnection();
        return connection != nullptr && connection->IsUsable();
    }

private:
    const std::string& LocalRoot() const
    {
        return Game->Direction == CopyDirection::ToXbox ? Game->Source : Game->Destination;
    }

    static inline const std::string LostReason = "the connection broke off";

    XboxFtp& Ftp;
    CopyObserver& Observer;
    CopyReport& Report;
    std::stop_token UserStop;
    std::stop_source Stop;
    std::stop_callback<std::function<void()>> ForwardStop;
    const PlannedGame* Game = nullptr;
    GameReport* Current = nullptr;
    CopyObserver::FileStart File;
    uint64_t FileBytes = 0;
    uint64_t GameBytes = 0;
    uint64_t JobBytes = 0;
    std::size_t GameProblems = 0;
};

void CopyGame(XboxFtp& ftp, const PlannedGame& game, JobListener& listener)
{
    if (game.Direction == CopyDirection::FromXbox)
        ftp.DownloadTree(game.Destination, game.Source, listener, 0);
    else if (game.Kind == GameKind::Image)
        ftp.UploadImage(game.Destination, game.Source, listener);
    else
        ftp.UploadTree(game.Destination, game.Source, listener, 0);
}

} // namespace

CopyReport RunCopyJob(const CopyPlan& plan, XboxFtp& ftp, CopyObserver& observer, std::stop_token stop)
{
    CopyReport report;
    if (!ftp.Connect()) {
        observer.JobFinished(report);
        return report;
    }
    report.Connected = true;
    JobListener listener(ftp, observer, report, stop);
    observer.JobStarted(plan, plan.TotalBytes());

    for (std::size_t i = 0; i < plan.Games.size() && !listener.Ended(); ++i) {
        const PlannedGame& game = plan.Games[i];
        GameReport gameReport;
        gameReport.Name = game.Name;
        listener.BeginGame(game, gameReport);
        observer.GameStarted(i, game);
        if (IsSafeEntryName(game.Name))
            CopyGame(ftp, game, listener);
        else
            listener.AddProblem("", "Skipped a game with a name that cannot name a folder: " + CutName(game.Name));
        if (!listener.ConnectionUsable())
            listener.ConnectionLost({});
        listener.FinishLoss(gameReport);
        gameReport.Complete = !listener.Ended() && !listener.GameHadProblems() &&
                              gameReport.FilesArrived == gameReport.FilesKnown;
        report.Games.push_back(gameReport);
        observer.GameFinished(i, report.Games.back());
    }
    report.Stopped = listener.UserStopped();
    ftp.Disconnect();
    observer.JobFinished(report);
    return report;
}
