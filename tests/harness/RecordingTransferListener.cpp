/*
 * Keeps a list of file records whose last entry, while unfinished, is the open file that byte
 * counts and the end report go to. Failure texts also go into one list shared by files and
 * problems, which keeps their order across both. One mutex covers all this state, and readers get
 * copies that later reports leave unchanged.
 */
#include "tests/harness/RecordingTransferListener.h"

#include <stdexcept>

void RecordingTransferListener::FileStarted(const TransferFileInfo& file)
{
    std::lock_guard<std::mutex> guard(Lock);
    Recorded.push_back(FileRecord{file, {}, false, {}});
}

void RecordingTransferListener::BytesMoved(uint64_t fileBytes)
{
    std::lock_guard<std::mutex> guard(Lock);
    if (Recorded.empty() || Recorded.back().Finished)
        ++Disorder;
    else
        Recorded.back().Moves.push_back(fileBytes);
}

void RecordingTransferListener::FileFinished(const TransferFileInfo& file, const TransferFileResult& result)
{
    std::lock_guard<std::mutex> guard(Lock);
    // A mismatched end is still kept: with "a" open and an end for "b", Disorder rises by one, "a"
    // stays unfinished and "b" gets its own record without moves.
    if (Recorded.empty() || Recorded.back().Finished || Recorded.back().File.Name != file.Name) {
        ++Disorder;
        Recorded.push_back(FileRecord{file, {}, false, {}});
    }
    Recorded.back().Finished = true;
    Recorded.back().Result = result;
    if (!result.Message.empty())
        Said.push_back(result.Message);
}

void RecordingTransferListener::Problem(const std::string& path, const std::string& text, const std::string& reason)
{
    std::lock_guard<std::mutex> guard(Lock);
    Reported.push_back({path, text, reason});
    Said.push_back(text);
}

std::vector<RecordingTransferListener::FileRecord> RecordingTransferListener::Files() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Recorded;
}

std::vector<std::string> RecordingTransferListener::Names() const
{
    std::lock_guard<std::mutex> guard(Lock);
    std::vector<std::string> names;
    for (const FileRecord& file : Recorded)
        names.push_back(file.File.Name);
    return names;
}

RecordingTransferListener::FileRecord RecordingTransferListener::Last() const
{
    std::lock_guard<std::mutex> guard(Lock);
    // Calling back() on an empty vector would be undefined behaviour.
    if (Recorded.empty())
        throw std::logic_error("no file was started");
    return Recorded.back();
}

std::vector<RecordingTransferListener::ProblemRecord> RecordingTransferListener::Problems() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Reported;
}

std::vector<std::string> RecordingTransferListener::Messages() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Said;
}

int RecordingTransferListener::OutOfOrder() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Disorder;
}

// A file still open here is forgotten too, so bytes or an end arriving for it afterwards count as
// disorder.
void RecordingTransferListener::Clear()
{
    std::lock_guard<std::mutex> guard(Lock);
    Disorder = 0;
    Recorded.clear();
    Reported.clear();
    Said.clear();
}
