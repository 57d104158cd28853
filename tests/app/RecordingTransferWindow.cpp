/*
 * Brackets each file between two calls: showing its name opens a record and notes both bars'
 * change counts, and the next text refresh closes it with the differences.
 */
#include "RecordingTransferWindow.h"

void RecordingTransferWindow::ShowTransferFile(const std::string& name)
{
    std::lock_guard<std::mutex> guard(Lock);
    FileShown shown;
    shown.Name = name;
    Shown.push_back(shown);
    FileCallsAtShow = FileBar.ChangeCount();
    GameCallsAtShow = GameBar.ChangeCount();
    // Showing a name counts as a refresh too, so one finished file makes two.
    ++RefreshCount;
}

void RecordingTransferWindow::RefreshTransferTexts()
{
    std::lock_guard<std::mutex> guard(Lock);
    ++RefreshCount;
    // Only the first refresh after a name fills its record; later ones are just counted.
    if (Shown.empty() || Shown.back().Finished)
        return;
    FileShown& last = Shown.back();
    last.Finished = true;
    last.FileBar = FileBar.GetState();
    last.FileBarCalls = FileBar.ChangeCount() - FileCallsAtShow;
    last.GamePosition = GameBar.GetPos();
    last.GameBarCalls = GameBar.ChangeCount() - GameCallsAtShow;
}

std::vector<FileShown> RecordingTransferWindow::Files() const
{
    std::lock_guard<std::mutex> guard(Lock);
    // The copy is made under the lock, so callers can read it while a worker appends.
    return Shown;
}

std::vector<std::string> RecordingTransferWindow::Names() const
{
    std::lock_guard<std::mutex> guard(Lock);
    std::vector<std::string> names;
    for (const FileShown& shown : Shown)
        names.push_back(shown.Name);
    return names;
}

int RecordingTransferWindow::Refreshes() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return RefreshCount;
}
