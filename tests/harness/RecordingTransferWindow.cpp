/*
 * Every method holds the same mutex, so a copy worker can report names and refreshes while the
 * test thread reads; showing a file counts as a refresh too.
 */
#include "tests/harness/RecordingTransferWindow.h"

void RecordingTransferWindow::ShowTransferFile(const std::string& name)
{
    std::lock_guard<std::mutex> guard(Lock);
    Shown.push_back(name);
    ++RefreshCount;
}

void RecordingTransferWindow::RefreshTransferTexts()
{
    std::lock_guard<std::mutex> guard(Lock);
    ++RefreshCount;
}

std::vector<std::string> RecordingTransferWindow::ShownFiles() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Shown;
}

int RecordingTransferWindow::Refreshes() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return RefreshCount;
}
