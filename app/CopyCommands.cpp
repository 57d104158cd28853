#include <thread>

#include "app/GameEntry.h"
#include "app/MainDlg.h"
#include "app/TextFormat.h"
#include "app/TransferJob.h"
#include "app/XboxClient.h"
#include "config/Config.h"
#include "platform/fs/LocalPath.h"

namespace {

std::atomic<int> RunningJobs{0};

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
        const std::string localPath = JoinLocalPath(local, name);
        const std::string xboxPath = xbox + "/" + name;
        job->Sources.push_back(direction == Direction::ToXbox ? localPath : xboxPath);
        job->Destinations.push_back(direction == Direction::ToXbox ? xboxPath : localPath);
        job->Indexes.push_back(position);
        const auto size = source.GetItemDataAs<EntrySize>(position);
        job->Sizes.push_back(size ? size->Bytes : 0);
    }
    job->Window = &window;
    job->Ftp = CurrentXboxFtp();
    return job;
}

void Start(unsigned (*worker)(TransferJob*), TransferJob* job)
{
    if (job == nullptr)
        return;
    RunningJobs.fetch_add(1);
    std::thread([worker, job] {
        worker(job);
        RunningJobs.fetch_sub(1);
    }).detach();
}

unsigned RunJob(TransferJob* job, Direction direction)
{
    std::unique_ptr<TransferJob> owned(job);
    XboxFtp* ftp = job->Ftp.get();
    MainDlg& window = *job->Window;
    if (ftp == nullptr || !ftp->Connect())
        return 0;

    uint32_t total = 0;
    for (uint64_t bytes : job->Sizes)
        total += static_cast<uint32_t>(bytes / 1000000);
    window.OverallBar.SetRange(0, total);
    uint32_t done = 0;

    const int games = static_cast<int>(job->Sources.size());
    auto destination = job->Destinations.begin();
    auto source = job->Sources.begin();
    for (int i = 0; i < games; ++i, ++destination, ++source) {
        const uint64_t bytes = job->Sizes[i];
        window.GameBar.SetRange(0, static_cast<uint32_t>(bytes / 1024000));
        const char separator = direction == Direction::ToXbox ? LocalSeparator : '/';
        window.OnWindowThread([&] {
            window.GameText = LastComponent(*source, separator);
            window.CountText = FormatText("[%d/%d]", i + 1, games);
            window.UpdateData(false);
        });
        if (direction == Direction::FromXbox)
            ftp->DownloadTree(*destination, *source, window, 0);
        else if (IsImageName(*source))
            ftp->UploadImage(destination->substr(0, destination->size() - 4), *source, window);
        else
            ftp->UploadTree(*destination, *source, window, 0);
        window.GameBar.SetPos(0);
        done += static_cast<uint32_t>(bytes / 1000000);
        window.OverallBar.SetPos(static_cast<int32_t>(done));
    }

    window.OnWindowThread([&] {
        window.FileText.clear();
        window.GameText.clear();
        window.CountText.clear();
        window.GameBar.SetPos(0);
        window.OverallBar.SetPos(0);
        window.FileBar.SetPos(0);
        window.UpdateData(false);
    });
    ftp->Disconnect();
    if (direction == Direction::FromXbox)
        window.RefreshLocalList();
    else
        window.RefreshXboxList();
    window.OnWindowThread([&] {
        window.GameBar.SetPos(0);
        window.FileBar.SetPos(0);
        window.UpdateData(false);
    });
    return 1;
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
    Start(UploadWorker, BuildJob(*this, LocalList, Direction::ToXbox));
}

void MainDlg::OnCopyFromXbox()
{
    Start(DownloadWorker, BuildJob(*this, XboxList, Direction::FromXbox));
}
