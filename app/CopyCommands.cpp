#include <filesystem>
#include <set>
#include <optional>
#include <thread>

#include "app/ConnectFailureText.h"
#include "app/GameEntry.h"
#include "app/MainDlg.h"
#include "platform/ui/TextFormat.h"
#include "app/TransferJob.h"
#include "app/WindowCopyObserver.h"
#include "app/WindowUnits.h"
#include "app/XboxClient.h"
#include "resources/ResourceIds.h"
#include "config/Config.h"
#include "copyjob/CopyJob.h"
#include "copyjob/GameIdentity.h"
#include "ftp/EntryName.h"
#include "localdisk/LocalGameWalk.h"
#include "platform/fs/LocalPath.h"
#include "platform/ui/MessageBox.h"

namespace {

std::atomic<int> RunningJobs{0};

// What the copies have read of who the games are, here and on the Xbox, so
// that the next copy reads no unchanged game again.
GameIdentityCache& CopyIdentities()
{
    static GameIdentityCache cache;
    return cache;
}

// Counts a copy job from its command until its worker is done with it, or
// until the window drops it from the queue.
struct CountedJob {
    CountedJob() { RunningJobs.fetch_add(1); }
    ~CountedJob() { RunningJobs.fetch_sub(1); }
    CountedJob(const CountedJob&) = delete;
    CountedJob& operator=(const CountedJob&) = delete;
};

enum class Direction { ToXbox, FromXbox };

// What the window says of a game it cannot copy; "" for a name no list
// entry should have (it is passed over silently, as ever).
std::string RefusalText(const PlanOutcome& planned)
{
    const std::string name = CutName(planned.Game.Name);
    switch (planned.Refusal) {
    case PlanRefusal::ImageWithoutName:
        return "Couldn't copy " + name + ": an image needs a name before \".iso\", which names its folder on the Xbox.";
    case PlanRefusal::Missing:
        return "Couldn't copy " + name + ": it is no longer on this PC (" + planned.SystemText + "). Press Update.";
    case PlanRefusal::NotAGame:
        return "Couldn't copy " + name + ": it is neither a game folder nor an .iso image.";
    case PlanRefusal::BrokenSet:
        if (planned.SetProblem == ImageSourceProblem::MissingPart)
            return "Couldn't copy " + name + ": its part " + CutName(planned.Part) + " is missing.";
        if (planned.SetProblem == ImageSourceProblem::PartsDoNotFit)
            return "Couldn't copy " + name + ": its part " + CutName(planned.Part) + " does not fit the parts before it.";
        return "Couldn't copy " + name + ": " + CutName(planned.Part) + " cannot be read as an image.";
    case PlanRefusal::UnsafeName:
    case PlanRefusal::None:
        break;
    }
    return {};
}

TransferJob* FinishJob(MainDlg& window, std::unique_ptr<TransferJob> job, const std::string& refused,
                       Direction direction);
bool AddPlanned(TransferJob& job, const PlanOutcome& planned, std::optional<bool> asImage, int position,
                uint64_t bytes, std::string& refused);

// asImage: how images go to the Xbox; none: as Setup says.
TransferJob* BuildJob(MainDlg& window, ListBox& source, Direction direction, std::optional<bool> asImage = {})
{
    if (source.GetSelCount() == 0)
        return nullptr;
    auto job = std::make_unique<TransferJob>();
    const std::string local = theConfig->GetLocalDirectory();
    const std::string xbox = theConfig->GetXboxDirectory();
    std::string refused;
    for (int position : source.GetSelItems()) {
        const std::string name = MainDlg::GameNameFromEntry(source.GetText(position));
        const auto size = source.GetItemDataAs<EntrySize>(position);
        const uint64_t bytes = size ? size->Bytes : 0;
        const PlanOutcome planned = direction == Direction::ToXbox
                                        ? PlanUpload(JoinLocalPath(local, name), xbox, bytes)
                                        : PlanDownload(name, xbox, local, bytes);
        AddPlanned(*job, planned, asImage, position, bytes, refused);
    }
    return FinishJob(window, std::move(job), refused, direction);
}

// Puts a planned game in the job (position: its list entry, -1 for none), or
// adds why it is not copied to refused. asImage: how an image goes to the
// Xbox; none: as Setup says.
bool AddPlanned(TransferJob& job, const PlanOutcome& planned, std::optional<bool> asImage, int position,
                uint64_t bytes, std::string& refused)
{
    if (!planned.Planned()) {
        const std::string text = RefusalText(planned);
        if (!text.empty())
            refused += (refused.empty() ? "" : "\n") + text;
        return false;
    }
    PlannedGame game = planned.Game;
    if (game.Kind == GameKind::Image)
        game.Send.AsImage = asImage.value_or(theConfig->GetSendAsImage());
    if (game.SentAsImage() && theConfig->GetLauncherPath().empty()) {
        refused += std::string(refused.empty() ? "" : "\n") + "Couldn't copy " + CutName(game.Name) +
                   " as an image: it needs your console's launcher, the attach program of its kernel. Name it "
                   "in Options->Setup (Launcher), or copy the image as a folder.";
        return false;
    }
    job.Plan.Games.push_back(game);
    job.Sources.push_back(planned.Game.Source);
    job.Destinations.push_back(planned.Game.Destination);
    job.Indexes.push_back(position);
    job.Sizes.push_back(bytes);
    return true;
}

// The job's figures besides its games; null when no game is left to copy
// (after saying why the refused ones are not copied).
TransferJob* FinishJob(MainDlg& window, std::unique_ptr<TransferJob> job, const std::string& refused,
                       Direction direction)
{
    if (!refused.empty())
        MessageBox(refused);
    if (job->Plan.Games.empty())
        return nullptr;
    job->Window = &window;
    job->Ftp = CurrentXboxFtp();
    job->LauncherPath = theConfig->GetLauncherPath();
    if (direction == Direction::ToXbox) {
        std::vector<uint64_t> listed;
        for (int i = 0; i < window.XboxList.GetCount(); ++i)
            if (const auto size = window.XboxList.GetItemDataAs<EntrySize>(i))
                listed.push_back(size->Bytes);
        job->XboxFreeBytes = window.XboxToldFreeBytes ? window.XboxToldFreeBytes
                                                      : ReckonXboxFreeBytes(theConfig->GetGigsAvailable(), listed);
        job->XboxIdentities = window.XboxGameIdentities();
    }
    return job.release();
}

// An upload of folders and images as they lie on this PC, wherever that is;
// their sizes (for the bars) are measured by the job's worker.
TransferJob* BuildJobOfPaths(MainDlg& window, const std::vector<std::string>& paths)
{
    auto job = std::make_unique<TransferJob>();
    const std::string xbox = theConfig->GetXboxDirectory();
    std::string refused;
    for (const std::string& path : paths)
        AddPlanned(*job, PlanUpload(path, xbox, 0), std::nullopt, -1, 0, refused);
    job->MeasureOnWorker = true;
    return FinishJob(window, std::move(job), refused, Direction::ToXbox);
}

// The bytes of each game of the job, as the bars count them: a folder's
// files, an image's file.
void MeasureSources(TransferJob& job)
{
    for (std::size_t i = 0; i < job.Plan.Games.size(); ++i) {
        PlannedGame& game = job.Plan.Games[i];
        std::error_code error;
        const uint64_t bytes =
            game.Kind == GameKind::Folder ? LocalGameBytes(game.Source) : std::filesystem::file_size(game.Source, error);
        game.Size = error ? 0 : bytes;
        if (i < job.Sizes.size())
            job.Sizes[i] = game.Size;
    }
}

// "Harbor", "Harbor and Jade.iso", "Harbor, Jade.iso and Kite"; from the
// seventh on "Harbor, ..., Mole and 3 more".
std::string NamesText(const std::vector<std::string>& names)
{
    constexpr std::size_t Named = 6;
    std::string text;
    const std::size_t shown = names.size() > Named ? Named - 1 : names.size();
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0)
            text += i + 1 == shown && shown == names.size() ? " and " : ", ";
        text += CutName(names[i]);
    }
    if (shown < names.size())
        text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
}

unsigned RunJob(TransferJob* job, Direction direction)
{
    std::unique_ptr<TransferJob> owned(job);
    if (job->Ftp == nullptr)
        return 0;
    // The window's status text shows the observer's status lines once it
    // has one (pass a StatusText that sets it and calls UpdateData).
    WindowCopyObserver observer(*job->Window);
    CopyJobOptions options;
    options.XboxFreeBytes = job->XboxFreeBytes;
    options.XboxIdentities = job->XboxIdentities;
    options.Identities = &CopyIdentities();
    options.Units = WindowUnits();
    options.LauncherPath = job->LauncherPath;
    const CopyReport report =
        RunCopyJob(job->Plan, *job->Ftp, observer, job->Stop.get_token(), options);
    return report.Connected ? 1 : 0;
}

// Hands a queued job's events on to the window while the window waits for
// the job, and tells the operation when the connection has been made.
class QueuedJobObserver : public CopyObserver {
public:
    QueuedJobObserver(CopyObserver& window, OperationQueue::Context& op) : Window(window), Op(op) {}

    // The check before an upload asks before the job connects.
    PreflightAnswer PreflightFound(const std::vector<PreflightFinding>& findings, const std::string& question) override
    {
        return Op.Wanted() ? Window.PreflightFound(findings, question) : PreflightAnswer::Cancel;
    }
    ExistingGameReply GameExists(const PlannedGame& game, const std::string& question,
                                 std::size_t laterGames) override
    {
        return Wanted() ? Window.GameExists(game, question, laterGames) : ExistingGameAnswer::Skip;
    }
    void Reconnecting(const ReconnectWait& wait) override
    {
        if (Wanted())
            Window.Reconnecting(wait);
    }
    void JobStarted(const CopyPlan& plan, uint64_t totalBytes) override
    {
        Shown = Op.EndConnect(true);
        if (Shown)
            Window.JobStarted(plan, totalBytes);
    }
    void GameStarted(std::size_t index, const PlannedGame& game) override
    {
        if (Wanted())
            Window.GameStarted(index, game);
    }
    void FileStarted(const FileStart& file) override
    {
        if (Wanted())
            Window.FileStarted(file);
    }
    void BytesMoved(const Progress& progress) override
    {
        if (Wanted())
            Window.BytesMoved(progress);
    }
    void FileFinished(const FileEnd& file) override
    {
        if (Wanted())
            Window.FileFinished(file);
    }
    void Problem(const CopyProblem& problem) override
    {
        if (Wanted())
            Window.Problem(problem);
    }
    void GameFinished(std::size_t index, const GameReport& game) override
    {
        if (Wanted())
            Window.GameFinished(index, game);
    }
    void JobFinished(const CopyReport& report) override
    {
        if (!report.Connected) {
            Shown = Op.EndConnect(false);
            // Unless the window let go of the attempt, it says why.
            if (report.ConnectFailed && Op.Wanted())
                MessageBox(ConnectFailureMessage(*report.ConnectFailed));
        }
        if (Wanted())
            Window.JobFinished(report);
    }

private:
    bool Wanted() const { return Shown && Op.Wanted(); }

    CopyObserver& Window;
    OperationQueue::Context& Op;
    bool Shown = false;
};

// Queues the job on the window's operations: it starts when the connection
// is free, with the client of that moment.
void Start(MainDlg& window, TransferJob* built, Direction direction)
{
    if (built == nullptr)
        return;
    std::shared_ptr<TransferJob> job(built);
    auto counted = std::make_shared<CountedJob>();
    // Its games are neither renamed nor deleted until the job is done (or dropped).
    std::shared_ptr<GamesInUse::Claim> claim = window.InUse.ClaimGames(job->Plan);
    window.Operations.Submit(OperationQueue::Kind::Copy, "Copying...",
                             [job, counted, claim, direction](OperationQueue::Context& op) {
                                 job->Ftp = op.Client();
                                 if (job->Ftp == nullptr)
                                     return;
                                 if (job->MeasureOnWorker)
                                     MeasureSources(*job);
                                 CopyJobOptions options;
                                 options.XboxFreeBytes = job->XboxFreeBytes;
                                 options.XboxIdentities = job->XboxIdentities;
                                 options.Identities = &CopyIdentities();
                                 options.Units = WindowUnits();
                                 options.LauncherPath = job->LauncherPath;
                                 WindowCopyObserver shown(*job->Window);
                                 QueuedJobObserver observer(shown, op);
                                 op.BeginConnect(*job->Ftp);
                                 RunCopyJob(job->Plan, *job->Ftp, observer, op.StopToken(), options);
                                 claim->Release();
                             });
}

} // namespace

unsigned UploadWorker(TransferJob* job)
{
    return RunJob(job, Direction::ToXbox);
}

unsigned DownloadWorker(TransferJob* job)
{
    return RunJob(job, Direction::FromXbox);
}

int RunningCopyJobs()
{
    return RunningJobs.load();
}

void MainDlg::OnCopyToXbox()
{
    Start(*this, BuildJob(*this, LocalList, Direction::ToXbox), Direction::ToXbox);
}

void MainDlg::OnDropFiles(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    // Asked once, naming them and, for what lies outside the local games
    // folder, where they are: they go to the Xbox from there, and nothing
    // is copied into the local folder.
    const std::string local = TrimTrailingSeparators(theConfig->GetLocalDirectory());
    std::vector<std::string> names;
    std::set<std::string> parents;
    for (const std::string& path : paths) {
        const std::string trimmed = TrimTrailingSeparators(path);
        const std::filesystem::path where(trimmed);
        names.push_back(where.filename().string());
        parents.insert(where.parent_path().string());
    }
    std::string question = "Copy " + NamesText(names);
    if (parents.size() == 1 && *parents.begin() != local)
        question += " from " + CutPathNames(*parents.begin());
    question += " to the Xbox";
    if (parents.size() > 1)
        question += ", each from where it is";
    if (MessageBox(question + "?", MB_YESNO) != IDYES)
        return;
    Start(*this, BuildJobOfPaths(*this, paths), Direction::ToXbox);
}

void MainDlg::OnDrop(int listId)
{
    const ListDrop& drop = LastDrop();
    if (listId == IDC_XBOX_LIST && drop.FromList == IDC_LOCAL_LIST)
        OnCopyToXbox();
    else if (listId == IDC_LOCAL_LIST && drop.FromList == IDC_XBOX_LIST)
        OnCopyFromXbox();
    else if (listId == IDC_LOCAL_LIST && drop.FromList == 0)
        OnDropFiles(drop.Paths);

}

void MainDlg::OnCopyToXboxAs(bool asImage)
{
    Start(*this, BuildJob(*this, LocalList, Direction::ToXbox, asImage), Direction::ToXbox);
}

void MainDlg::OnCopyFromXbox()
{
    Start(*this, BuildJob(*this, XboxList, Direction::FromXbox), Direction::FromXbox);
}
