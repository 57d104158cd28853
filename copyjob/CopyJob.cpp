#include "copyjob/CopyJob.h"
#include "copyjob/TransferRate.h"

#include "copyjob/GameTree.h"
#include "copyjob/JobSummary.h"
#include "copyjob/Preflight.h"
#include "copyjob/XboxGames.h"
#include "ftp/EntryName.h"
#include "ftp/FileTransfer.h"
#include "ftp/XboxFtp.h"
#include "platform/inet/InternetException.h"
#include "platform/fs/LocalPath.h"
#include "platform/inet/StopWaits.h"
#include "xiso/ImageSectors.h"

#include <cerrno>
#include <cstring>

#include <condition_variable>
#include <filesystem>
#include <mutex>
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
          ForwardStop(UserStop, [this] { EndAttempt(); })
    {
    }

    void BeginGame(const PlannedGame& game, GameReport& gameReport)
    {
        Game = &game;
        Current = &gameReport;
        GameProblemsStart = Report.Problems.size();
        GameProblems = 0;
        JobBase = JobBytes();
        GameDone = 0;
    }

    // One run of the game's copy: a retry completes what the run before left.
    void BeginAttempt(bool completing, bool mayRetry, bool replacing = false)
    {
        CompletingGame = completing;
        ReplacingGame = replacing;
        MayRetry = mayRetry;
        Interruption.reset();
        // The run finds its files (and the problems of its walk) again.
        Report.Problems.resize(GameProblemsStart);
        GameProblems = 0;
        Current->FilesTried = Current->FilesArrived = Current->FilesKnown = 0;
        GameDone = 0;
        std::lock_guard<std::mutex> guard(StopLock);
        Stop = std::stop_source();
        if (UserStop.stop_requested())
            Stop.request_stop();
    }

    // Where the game stood when a run was cut: a later cut past this point is
    // a new drop, not the same one again.
    uint64_t Mark() const { return GameDone + FilePosition; }
    const std::optional<std::string>& Interrupted() const { return Interruption; }

    void FileStarted(const TransferFileInfo& file) override
    {
        File.Name = file.Name;
        File.Path = PathInGame(LocalRoot(), file);
        File.Size = file.Size;
        FilePosition = 0;
        FirstProgress = true;
        ++Current->FilesTried;
        Observer.FileStarted(File);
    }

    // fileBytes: the file's bytes at the destination; the first figure of a
    // file is where it starts (0, or the length it goes on from).
    void BytesMoved(uint64_t fileBytes) override
    {
        const uint64_t more = !FirstProgress && fileBytes >= FilePosition ? fileBytes - FilePosition : 0;
        FirstProgress = false;
        FilePosition = fileBytes;
        Moved += more;
        Current->BytesMoved += more;
        Report.BytesMoved = Moved;
        CopyObserver::Progress progress{FilePosition, GameDone + FilePosition, JobBase + GameDone + FilePosition,
                                        CopyObserver::Clock::now()};
        progress.MovedBytes = Moved;
        Observer.BytesMoved(progress);
    }

    void FileFinished(const TransferFileInfo& file, const TransferFileResult& result) override
    {
        CopyObserver::FileEnd end;
        end.File = File;
        end.Outcome = OutcomeOf(result.Outcome);
        end.Bytes = result.Bytes;
        end.Reason = result.Reason;
        const uint64_t whole = result.AlreadyThere ? file.Size : result.StartAt + result.Bytes;
        end.SizeMismatch = end.Outcome == FileOutcome::Arrived && whole != file.Size;
        Observer.FileFinished(end);

        if (end.Outcome == FileOutcome::Arrived) {
            ++Current->FilesArrived;
            GameDone += whole;
            FilePosition = 0;
            if (end.SizeMismatch)
                AddProblem(File.Path, "File " + CutName(File.Path) + " of " + CutName(Game->Name) + " arrived with " +
                                          std::to_string(whole) + " bytes instead of the " +
                                          std::to_string(file.Size) + " listed; it was kept");
            return;
        }
        if (end.Outcome == FileOutcome::Stopped) {
            NoteStoppedFile(result);
            return;
        }
        // A full disk takes no more of this job: no retry, nothing later.
        if (result.DiskFull) {
            if (!Report.DiskFull)
                Report.DiskFull = result.Reason;
            ++GameProblems;
            EndAttempt();
            return;
        }
        if (MayRetry && (result.ConnectionLost || result.PartialKept)) {
            Interrupt(result.Reason);
            return;
        }
        if (result.ConnectionLost) {
            ConnectionLost(result.Reason);
            return;
        }
        AddProblem(File.Path, !result.Message.empty()
                                  ? result.Message
                                  : "Couldn't copy file " + CutName(File.Path) + " of " + CutName(Game->Name) +
                                        (result.Reason.empty() ? std::string() : ": " + CutServerText(result.Reason)));
    }

    void FilesFound(std::size_t count) override { Current->FilesKnown += count; }

    void Problem(const std::string& path, const std::string& text, const std::string& reason) override
    {
        // What the user's stop cut off (a listing given up) is no problem of the copy.
        if (UserStopped())
            return;
        if (!ConnectionUsable()) {
            if (MayRetry)
                Interrupt(reason);
            else
                ConnectionLost(reason);
            return;
        }
        AddProblem(PathInGame(Game->Direction == CopyDirection::ToXbox ? Game->Destination : Game->Source, path),
                   text);
    }

    std::stop_token StopToken() const override
    {
        std::lock_guard<std::mutex> guard(StopLock);
        return Stop.get_token();
    }
    bool Completing() const override { return CompletingGame; }
    bool ResendsFiles() const override { return ReplacingGame; }
    bool KeepsPartialFiles() const override { return MayRetry; }
    // A game's download is whole only at the size its folder listed.
    bool HoldsDownloadsToListedSize() const override { return true; }

    bool UserStopped() const { return UserStop.stop_requested(); }
    // The job goes no further: stopped, the connection lost for good, or the
    // Xbox's disk full.
    bool Ended() const { return UserStopped() || Report.Lost.has_value() || Report.DiskFull.has_value(); }
    uint64_t JobBytes() const { return JobBase + GameDone; }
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
        EndAttempt();
    }

    // The link dropped in this run: it ends here, and the job tries again.
    void Interrupt(const std::string& reason)
    {
        if (!Interruption)
            Interruption = reason.empty() ? LostReason : reason;
        EndAttempt();
    }

    void EndAttempt()
    {
        std::lock_guard<std::mutex> guard(StopLock);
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
    void NoteStoppedFile(const TransferFileResult& result)
    {
        StoppedTransfer stopped;
        stopped.Game = Game->Name;
        stopped.Path = File.Path;
        stopped.ToXbox = Game->Direction == CopyDirection::ToXbox;
        stopped.PartialRemoved = !result.PartialKept;
        if (!stopped.PartialRemoved)
            stopped.PartialAt = Game->Destination + "/" + File.Path;
        Report.StoppedFile = stopped;
    }

    const std::string& LocalRoot() const
    {
        return Game->Direction == CopyDirection::ToXbox ? Game->Source : Game->Destination;
    }

    static inline const std::string LostReason = "the connection broke off";

    XboxFtp& Ftp;
    CopyObserver& Observer;
    CopyReport& Report;
    std::stop_token UserStop;
    mutable std::mutex StopLock;
    std::stop_source Stop;  // of the run in hand
    std::stop_callback<std::function<void()>> ForwardStop;
    const PlannedGame* Game = nullptr;
    GameReport* Current = nullptr;
    CopyObserver::FileStart File;
    bool FirstProgress = true;
    bool CompletingGame = false;
    bool ReplacingGame = false;
    bool MayRetry = false;
    std::optional<std::string> Interruption;
    uint64_t FilePosition = 0;  // of the file in hand, at the destination
    uint64_t GameDone = 0;      // bytes of the game's files that arrived in this run
    uint64_t JobBase = 0;       // bytes of the games before
    uint64_t Moved = 0;         // bytes over the link
    std::size_t GameProblemsStart = 0;
    std::size_t GameProblems = 0;
};

void CopyGame(XboxFtp& ftp, const PlannedGame& game, const ImageSendPlan* send, JobListener& listener)
{
    if (send != nullptr) {
        const std::unique_ptr<ImageSectors> sectors = OpenImageSectors(send->ImagePath, send->FileSystemOffset);
        if (!sectors) {
            listener.AddProblem("", "Couldn't read the image " + CutName(game.Name) + ": " + std::strerror(errno));
            return;
        }
        ftp.UploadImageFolder(game.Destination, send->Files, *sectors, listener);
        return;
    }
    if (game.Direction == CopyDirection::FromXbox)
        ftp.DownloadTree(game.Destination, game.Source, listener, 0);
    else if (game.Kind == GameKind::Image)
        ftp.UploadImage(game.Destination, game.Source, listener);
    else
        ftp.UploadTree(game.Destination, game.Source, listener, 0);
}

std::mutex& WaitsLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::chrono::milliseconds>& Waits()
{
    using namespace std::chrono_literals;
    static std::vector<std::chrono::milliseconds> waits = {1000ms, 4000ms, 15000ms};
    return waits;
}

// Waits, or less when stop is requested; false then.
bool WaitUnlessStopped(std::chrono::milliseconds wait, const std::stop_token& stop)
{
    std::mutex lock;
    std::condition_variable_any woken;
    std::unique_lock<std::mutex> held(lock);
    woken.wait_for(held, stop, wait, [] { return false; });
    return !stop.stop_requested();
}

GameTree UploadSourceTree(const PlannedGame& game)
{
    return game.Kind == GameKind::Image ? ImageGameTree(game.Source) : LocalGameTree(game.Source);
}

GameTree SourceTree(XboxFtp& ftp, const PlannedGame& game)
{
    return game.Direction == CopyDirection::FromXbox ? RemoteGameTree(ftp, game.Source) : UploadSourceTree(game);
}

// The name the game has at its destination: its destination folder's own
// name (a renamed game's too).
std::string ArrivalName(const PlannedGame& game)
{
    if (game.Direction == CopyDirection::FromXbox)
        return DestinationName(game);
    const std::size_t at = game.Destination.rfind('/');
    return at == std::string::npos ? game.Destination : game.Destination.substr(at + 1);
}

bool AtDestination(XboxFtp& ftp, const PlannedGame& game)
{
    if (game.Direction == CopyDirection::FromXbox) {
        std::error_code error;
        return std::filesystem::exists(game.Destination, error);
    }
    FtpConnection* connection = ftp.GetConnection();
    return connection != nullptr && connection->SetCurrentDirectory(game.Destination);
}

// The names of the files of the current remote folder.
std::vector<std::string> RemoteFileNames(XboxFtp& ftp)
{
    std::vector<std::string> names;
    if (FtpConnection* connection = ftp.GetConnection())
        for (const auto& [name, size] : RemoteFileSizes(*connection))
            names.push_back(name);
    return names;
}

GameIdentity SourceIdentity(const PlannedGame& game, GameIdentityCache* cache)
{
    return game.Kind == GameKind::Image ? ReadImageGameIdentity(game.Source, cache)
                                        : ReadLocalGameIdentity(game.Source, cache);
}

// The check before an upload: true to go on. A game whose folder name does
// not fit takes its fitted name in plan when options or the answer say so.
bool Preflight(CopyPlan& plan, const CopyJobOptions& options, CopyObserver& observer,
               std::vector<std::optional<GameTree>>& sources, std::vector<std::optional<ImageSendPlan>>& sends,
               std::chrono::milliseconds* answeredAfter)
{
    std::vector<PreflightFinding> findings;
    std::vector<std::pair<std::size_t, std::string>> offered;  // game, fitted name
    uint64_t bytes = 0;
    bool uploads = false;
    for (std::size_t i = 0; i < plan.Games.size(); ++i) {
        PlannedGame& game = plan.Games[i];
        if (game.Direction != CopyDirection::ToXbox || !IsSafeEntryName(game.Name))
            continue;
        uploads = true;
        if (game.SentAsImage()) {
            sends[i] = PlanImageSend(game.Source, ArrivalName(game), game.Send, options.LauncherPath,
                                     options.ImagePartBytes);
            // A refused game is said when its turn comes; nothing of it is asked about.
            if (sends[i]->Refused())
                continue;
            sources[i] = ImageSendTree(*sends[i]);
            // What moves is the parts and the two small files.
            game.Size = sources[i]->FileBytes();
        } else {
            sources[i] = UploadSourceTree(game);
        }
        // Who the game is, read only when something asks for it.
        std::optional<GameIdentity> identity;
        const auto known = [&]() -> const GameIdentity& {
            if (!identity)
                identity = SourceIdentity(game, options.Identities);
            return *identity;
        };
        std::vector<PreflightFinding> found = CheckForXbox(game, *sources[i]);
        if (!FitsXboxName(ArrivalName(game))) {
            const std::string fitted = FittedGameName(game, known());
            if (!fitted.empty() && options.FitNames) {
                game = ArrivingAs(game, fitted);
                if (sends[i]) {
                    NameImageParts(*sends[i], fitted);
                    sources[i] = ImageSendTree(*sends[i]);
                }
                found = CheckForXbox(game, *sources[i]);
            } else if (!fitted.empty()) {
                offered.emplace_back(i, fitted);
                found.push_back(FittedNameFinding(game, fitted));
            }
        }
        if (!options.XboxIdentities.empty())
            if (std::optional<PreflightFinding> there = CheckAlreadyThere(game, known(), options.XboxIdentities))
                found.push_back(*there);
        findings.insert(findings.end(), found.begin(), found.end());
        bytes += sources[i]->FileBytes();
    }
    if (!uploads)
        return true;
    if (std::optional<PreflightFinding> space = CheckSpace(bytes, options.XboxFreeBytes, options.Units))
        findings.push_back(*space);
    if (findings.empty())
        return true;
    const auto asked = CopyObserver::Clock::now();
    const CopyObserver::PreflightAnswer answer = observer.PreflightFound(findings, PreflightQuestion(findings));
    if (answeredAfter != nullptr)
        *answeredAfter = std::chrono::duration_cast<std::chrono::milliseconds>(CopyObserver::Clock::now() - asked);
    if (answer == CopyObserver::PreflightAnswer::CopyFitted)
        for (const auto& [index, fitted] : offered) {
            plan.Games[index] = ArrivingAs(plan.Games[index], fitted);
            if (sends[index]) {
                NameImageParts(*sends[index], fitted);
                sources[index] = ImageSendTree(*sends[index]);
            }
        }
    return answer != CopyObserver::PreflightAnswer::Cancel;
}

// Lists what arrived and compares it with the source.
void Verify(XboxFtp& ftp, const PlannedGame& game, const std::optional<GameTree>& known,
            const std::optional<ImageSendPlan>& send, JobListener& listener, GameReport& report)
{
    const GameTree source = known ? *known : SourceTree(ftp, game);
    const bool upload = game.Direction == CopyDirection::ToXbox;
    const GameTree there = upload ? RemoteGameTree(ftp, game.Destination) : LocalGameTree(game.Destination);
    const std::string where = upload ? "on the Xbox" : "on this PC";
    // A folder that cannot be entered lists nothing: on a link that broke
    // meanwhile, the Xbox's side would look empty (a download's source
    // passing for checked, an upload's every file missing). The game stays
    // unchecked, and the link is made again to check it.
    if (!listener.ConnectionUsable())
        return;
    if (!source.Complete || !there.Complete) {
        listener.AddProblem("", "Couldn't check " + CutName(game.Name) + " " + where + ": " +
                                    (!source.Complete ? source.Failure : there.Failure));
        return;
    }
    const std::vector<std::string> findings =
        send ? CompareImageFolder(game.Name, *send, there) : CompareTrees(game.Name, source, there, where);
    for (const std::string& finding : findings)
        listener.AddProblem("", finding);
    report.Verified = findings.empty();
}

// Copies the game, and after a drop waits, connects again and completes it,
// until it is through or the attempts are used up.
void CopyWithRetries(XboxFtp& ftp, const PlannedGame& game, const ImageSendPlan* send,
                     const std::vector<std::chrono::milliseconds>& waits,
                     bool completing, JobListener& listener, CopyObserver& observer, const std::stop_token& stop,
                     GameReport& gameReport, bool replacing = false)
{
    std::size_t attempts = 0;
    uint64_t lastMark = 0;
    for (;;) {
        const bool mayRetry = attempts < waits.size();
        // Only the first run sends every file again; a run after a drop
        // completes what that one sent.
        listener.BeginAttempt(completing, mayRetry, replacing);
        replacing = false;
        CopyGame(ftp, game, send, listener);
        if (mayRetry && !listener.Interrupted() && !listener.ConnectionUsable() && !listener.UserStopped())
            listener.Interrupt({});
        if (!listener.Interrupted() || listener.Ended())
            return;
        if (listener.Mark() > lastMark)
            attempts = 0;
        lastMark = listener.Mark();
        std::string reason = *listener.Interrupted();
        bool back = false;
        while (attempts < waits.size() && !back) {
            CopyObserver::ReconnectWait wait{game.Name, attempts + 1, waits.size(), waits[attempts], reason};
            ++attempts;
            observer.Reconnecting(wait);
            if (!WaitUnlessStopped(wait.Wait, stop))
                break;
            back = listener.ConnectionUsable() || (ftp.Reconnect(&reason) && listener.ConnectionUsable());
        }
        if (!back) {
            if (!listener.UserStopped())
                listener.ConnectionLost(reason);
            return;
        }
        ++gameReport.Reconnects;
        completing = true;
    }
}

} // namespace

CopyJobOptions::CopyJobOptions() : ReconnectWaits(DefaultReconnectWaits()) {}

std::vector<std::chrono::milliseconds> DefaultReconnectWaits()
{
    std::lock_guard<std::mutex> guard(WaitsLock());
    return Waits();
}

ScopedReconnectWaits::ScopedReconnectWaits(std::vector<std::chrono::milliseconds> waits)
{
    std::lock_guard<std::mutex> guard(WaitsLock());
    Previous = std::move(Waits());
    Waits() = std::move(waits);
}

ScopedReconnectWaits::~ScopedReconnectWaits()
{
    std::lock_guard<std::mutex> guard(WaitsLock());
    Waits() = std::move(Previous);
}

std::string ExistingGameQuestion(const PlannedGame& game)
{
    return CutName(ArrivalName(game)) +
           (game.Direction == CopyDirection::ToXbox ? " is already on the Xbox." : " is already on this PC.") +
           " Copy only what is missing or differs in size?";
}

std::string ReconnectText(const CopyObserver::ReconnectWait& wait)
{
    return "The link to the Xbox dropped" + (wait.Reason.empty() ? std::string() : " (" + wait.Reason + ")") +
           "; trying again in " + DurationText(wait.Wait, true) + " (attempt " + std::to_string(wait.Attempt) + " of " +
           std::to_string(wait.Attempts) + ")";
}

std::vector<XboxGameIdentity> ReadXboxGameIdentities(XboxFtp& ftp, std::stop_token stop, GameIdentityCache* cache)
{
    std::vector<XboxGameIdentity> identities;
    const XboxGameNames names = ListXboxGameNames(ftp);
    try {
        for (const std::string& name : names.Names) {
            if (stop.stop_requested())
                break;
            GameIdentity identity = ReadXboxGameIdentity(ftp, name, false, cache);
            if (identity.Known())
                identities.push_back({name, std::move(identity)});
        }
    } catch (const InternetException&) {
        // Stopped, or the connection is gone: what was read is what is known.
    }
    return identities;
}

std::vector<XboxGameIdentity> ReadXboxGameIdentities(XboxFtp& ftp, const XboxGames& measured, std::stop_token stop,
                                                     GameIdentityCache* cache)
{
    std::vector<XboxGameIdentity> identities;
    try {
        for (const XboxGame& game : measured.Games) {
            if (stop.stop_requested())
                break;
            GameIdentity identity = ReadXboxGameIdentity(ftp, game.Name, game.Size.Files, false, cache);
            if (identity.Known())
                identities.push_back({game.Name, std::move(identity)});
        }
    } catch (const InternetException&) {
        // Stopped, or the connection is gone: what was read is what is known.
    }
    return identities;
}

bool AnyKnownUpload(const CopyPlan& plan, GameIdentityCache* cache)
{
    for (const PlannedGame& game : plan.Games) {
        if (game.Direction != CopyDirection::ToXbox)
            continue;
        const GameIdentity identity = SourceIdentity(game, cache);
        if (identity.Known() && identity.Xbe.TitleId != 0)
            return true;
    }
    return false;
}

CopyReport RunCopyJob(const CopyPlan& given, XboxFtp& ftp, CopyObserver& observer, std::stop_token stop,
                      const CopyJobOptions& options)
{
    const auto started = CopyObserver::Clock::now();
    CopyReport report;
    report.Planned = given.Games.size();
    // The plan as the check leaves it (fitted names taken).
    CopyPlan plan = given;
    std::vector<std::optional<GameTree>> sources(plan.Games.size());
    std::vector<std::optional<ImageSendPlan>> sends(plan.Games.size());
    const bool held = options.Connected && ftp.GetConnection() != nullptr;
    std::chrono::milliseconds answeredAfter{0};
    if (!Preflight(plan, options, observer, sources, sends, &answeredAfter)) {
        report.Cancelled = true;
        if (held)
            ftp.Disconnect();
        observer.JobFinished(report);
        return report;
    }
    // The stop ends every wait of the job for the server too (connecting,
    // replies, data), up to its disconnection: what the observer does with
    // the report is its own matter.
    std::optional<StopWaitsOn> waitsStop(std::in_place, stop);
    bool connected = held;
    if (held && answeredAfter > options.HeldConnectionIdle) {
        ftp.Disconnect();
        connected = false;
    }
    if (!connected && !ftp.Connect()) {
        waitsStop.reset();
        // A connection the stop cut off did not fail.
        if (stop.stop_requested())
            report.Stopped = true;
        else
            report.ConnectFailed = ftp.LastConnectFailure();
        observer.JobFinished(report);
        return report;
    }
    report.Connected = true;
    JobListener listener(ftp, observer, report, stop);
    observer.JobStarted(plan, plan.TotalBytes());
    const std::vector<std::chrono::milliseconds>& waits = options.ReconnectWaits;
    // An answer the user gave for the rest of the job.
    std::optional<CopyObserver::ExistingGameAnswer> forRest;

    for (std::size_t i = 0; i < plan.Games.size() && !listener.Ended(); ++i) {
        const PlannedGame& game = plan.Games[i];
        GameReport gameReport;
        gameReport.Name = game.Name;
        listener.BeginGame(game, gameReport);
        observer.GameStarted(i, game);
        const bool usable = IsSafeEntryName(game.Name) && !ArrivalName(game).empty();
        const bool there = usable && AtDestination(ftp, game);
        std::optional<ImageSendPlan>& send = sends[i];
        // An image sent as an image shares its folder with no other image
        // file: the launcher would attach it as part of the disc.
        if (send && !send->Refused() && there)
            CheckDestinationFiles(*send, RemoteFileNames(ftp));
        const bool refused = send && send->Refused();
        // Each game is decided afresh: nothing of the game before carries over.
        CopyObserver::ExistingGameAnswer answer = CopyObserver::ExistingGameAnswer::CopyMissing;
        if (refused) {
        } else if (there && forRest) {
            answer = *forRest;
        } else if (there) {
            const CopyObserver::ExistingGameReply reply =
                observer.GameExists(game, ExistingGameQuestion(game), plan.Games.size() - i - 1);
            answer = reply.Answer;
            if (reply.ForRest)
                forRest = reply.Answer;
        }
        if (!usable) {
            listener.AddProblem("", "Skipped a game with a name that cannot name a folder: " + CutName(game.Name));
        } else if (refused) {
            gameReport.Skipped = true;
            listener.AddProblem("", ImageSendRefusalText(*send));
        } else if (there && answer == CopyObserver::ExistingGameAnswer::Skip) {
            // Nothing is sent that could change the destination.
            gameReport.Skipped = true;
            listener.AddProblem("", "Skipped " + CutName(ArrivalName(game)) +
                                        (game.Direction == CopyDirection::ToXbox ? ": it is already on the Xbox"
                                                                                 : ": it is already on this PC"));
        } else {
            const bool replacing = there && answer == CopyObserver::ExistingGameAnswer::Replace;
            gameReport.Completed = there && !replacing;
            gameReport.Replaced = replacing;
            CopyWithRetries(ftp, game, send ? &*send : nullptr, waits, there, listener, observer, stop, gameReport,
                            replacing);
        }
        // A connection the stop left unusable was not lost.
        if (!listener.ConnectionUsable() && !listener.UserStopped())
            listener.ConnectionLost({});
        listener.FinishLoss(gameReport);
        auto complete = [&] {
            return !gameReport.Skipped && !listener.Ended() && !listener.GameHadProblems() &&
                   gameReport.FilesArrived == gameReport.FilesKnown && usable;
        };
        gameReport.Complete = complete();
        if (gameReport.Complete && options.Verify) {
            Verify(ftp, game, sources[i], send, listener, gameReport);
            // An upload whose data connection broke may pass for whole with
            // the server: what the check finds short is completed, and a
            // check cut off by a broken link is made again, as often as the
            // link may be made again.
            for (std::size_t round = 0; round < waits.size() && !gameReport.Verified && !listener.Ended();
                 ++round) {
                CopyWithRetries(ftp, game, send ? &*send : nullptr, waits, true, listener, observer, stop, gameReport);
                if (!complete())
                    break;
                Verify(ftp, game, sources[i], send, listener, gameReport);
            }
            if (!listener.ConnectionUsable() && !listener.UserStopped()) {
                listener.ConnectionLost({});
                listener.FinishLoss(gameReport);
            }
            gameReport.Complete = complete();
        }
        report.Games.push_back(gameReport);
        observer.GameFinished(i, report.Games.back());
    }
    report.Stopped = listener.UserStopped();
    ftp.Disconnect();
    waitsStop.reset();
    report.Elapsed = CopyObserver::Clock::now() - started;
    observer.JobFinished(report);
    return report;
}
