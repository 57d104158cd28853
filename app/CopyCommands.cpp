#include <thread>

#include "app/GameEntry.h"
#include "app/MainDlg.h"
#include "app/TextFormat.h"
#include "app/TransferJob.h"
#include "app/WindowCopyObserver.h"
#include "app/XboxClient.h"
#include "config/Config.h"
#include "copyjob/CopyJob.h"
#include "ftp/EntryName.h"
#include "platform/fs/LocalPath.h"

namespace {

std::atomic<int> RunningJobs{0};

// Counts a copy job from its command until its worker is done with it, or
// until the window drops it from the queue.
struct CountedJob {
    CountedJob() { RunningJobs.fetch_add(1); }
    ~CountedJob() { RunningJobs.fetch_sub(1); }
    CountedJob(const CountedJob&) = delete;
    CountedJob& operator=(const CountedJob&) = delete;
};

enum class Direction { ToXbox, FromXbox };

// The part of a path after its last separator; the whole path without one.
std::string LastComponent(const std::string& path, char separator)
{
    const size_t at = path.rfind(separator);
    return at == std::string::npos ? path : path.substr(at + 1);
}

TransferJob* BuildJob(MainDlg& window, ListBox& source, Direction direction)
{
    if (source.GetSelCount() == 0)
        return nullptr;
    auto* job = new TransferJob;
    const std::string local = theConfig->GetLocalDirectory();
    const std::string xbox = theConfig->GetXboxDirectory();
    for (int position : source.GetSelItems()) {
        const std::string name = MainDlg::GameNameFromEntry(source.GetText(position));
        // A name that cannot name a folder is never joined to a path.
        if (!IsSafeEntryName(name))
            continue;
        const std::string localPath = JoinLocalPath(local, name);
        const std::string xboxPath = xbox + "/" + name;
        job->Sources.push_back(direction == Direction::ToXbox ? localPath : xboxPath);
        job->Destinations.push_back(direction == Direction::ToXbox ? xboxPath : localPath);
        job->Indexes.push_back(position);
        const auto size = source.GetItemDataAs<EntrySize>(position);
        job->Sizes.push_back(size ? size->Bytes : 0);
    }
    if (job->Sources.empty()) {
        delete job;
        return nullptr;
    }
    job->Window = &window;
    job->Ftp = CurrentXboxFtp();
    const float gigs = theConfig->GetGigsAvailable();
    if (direction == Direction::ToXbox && gigs > 0.0f) {
        double listed = 0;
        for (int i = 0; i < window.XboxList.GetCount(); ++i)
            if (const auto size = window.XboxList.GetItemDataAs<EntrySize>(i))
                listed += EntryGigs(size->Bytes);
        const double free = static_cast<double>(gigs) - listed;
        job->XboxFreeBytes = free > 0 ? static_cast<uint64_t>(free * 1024000000.0) : 0;
    }
    return job;
}

// The job's games as the copy engine takes them: an image's remote folder
// is its destination without the ".iso".
CopyPlan PlanOf(const TransferJob& job, Direction direction)
{
    CopyPlan plan;
    auto destination = job.Destinations.begin();
    auto source = job.Sources.begin();
    for (size_t i = 0; i < job.Sizes.size() && source != job.Sources.end(); ++i, ++destination, ++source) {
        PlannedGame game;
        game.Source = *source;
        game.Destination = *destination;
        game.Size = job.Sizes[i];
        if (direction == Direction::FromXbox) {
            game.Direction = CopyDirection::FromXbox;
            game.Name = LastComponent(*source, '/');
        } else {
            game.Direction = CopyDirection::ToXbox;
            game.Name = LastComponent(*source, LocalSeparator);
            if (IsImageName(*source)) {
                game.Kind = GameKind::Image;
                game.Destination = destination->substr(0, destination->size() - 4);
            }
        }
        plan.Games.push_back(std::move(game));
    }
    return plan;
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
    const CopyReport report =
        RunCopyJob(PlanOf(*job, direction), *job->Ftp, observer, job->Stop.get_token(), options);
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
    ExistingGameAnswer GameExists(const PlannedGame& game, const std::string& question) override
    {
        return Wanted() ? Window.GameExists(game, question) : ExistingGameAnswer::Skip;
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
        if (!report.Connected)
            Shown = Op.EndConnect(false);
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
    window.Operations.Submit(OperationQueue::Kind::Copy, "Copying...",
                             [job, counted, direction](OperationQueue::Context& op) {
                                 job->Ftp = op.Client();
                                 if (job->Ftp == nullptr)
                                     return;
                                 WindowCopyObserver shown(*job->Window);
                                 QueuedJobObserver observer(shown, op);
                                 op.BeginConnect(*job->Ftp);
                                 CopyJobOptions options;
                                 options.XboxFreeBytes = job->XboxFreeBytes;
                                 RunCopyJob(PlanOf(*job, direction), *job->Ftp, observer, op.StopToken(), options);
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

void MainDlg::OnCopyFromXbox()
{
    Start(*this, BuildJob(*this, XboxList, Direction::FromXbox), Direction::FromXbox);
}
