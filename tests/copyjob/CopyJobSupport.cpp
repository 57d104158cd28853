/*
 * Turns the copy engine's callbacks into short text lines that a test can compare as one list, and
 * builds the client the jobs run on. Byte progress goes into Moves instead of the lines, since the
 * number of such calls is not fixed. Last holds the previous progress record, and the start
 * callbacks reset it so that each new count is judged from its own beginning.
 */
#include "CopyJobSupport.h"

const char* OutcomeName(FileOutcome outcome)
{
    switch (outcome) {
    case FileOutcome::Arrived:
        return "arrived";
    case FileOutcome::Failed:
        return "failed";
    case FileOutcome::Stopped:
        return "stopped";
    }
    return "?";
}

void RecordingObserver::JobStarted(const CopyPlan& plan, uint64_t totalBytes)
{
    Events.push_back("job " + std::to_string(plan.Games.size()) + " " + std::to_string(totalBytes));
}

void RecordingObserver::GameStarted(std::size_t index, const PlannedGame& game)
{
    Events.push_back("game " + std::to_string(index) + " " + game.Name);
    Last = {};
}

// Only the file's count starts again. After a 9000-byte file the next one may report FileBytes
// 100, but GameBytes must not fall below 9000.
void RecordingObserver::FileStarted(const FileStart& file)
{
    Events.push_back("file " + file.Path + " " + std::to_string(file.Size));
    Last.FileBytes = 0;
}

// Equal figures pass, and a default When marks that there is no earlier record to compare with.
// Once false, ProgressInOrder stays false.
void RecordingObserver::BytesMoved(const Progress& progress)
{
    if (progress.FileBytes < Last.FileBytes || progress.GameBytes < Last.GameBytes ||
        progress.JobBytes < Last.JobBytes || (Last.When != Clock::time_point{} && progress.When < Last.When))
        ProgressInOrder = false;
    Last = progress;
    Moves.push_back(progress);
    // Runs last, when the record is already stored, so a hook may request a stop from here. An
    // empty std::function would throw if called.
    if (OnBytes)
        OnBytes(progress);
}

void RecordingObserver::FileFinished(const FileEnd& file)
{
    Events.push_back("end " + file.File.Path + " " + OutcomeName(file.Outcome) + " " + std::to_string(file.Bytes));
    Ends.push_back(file);
}

void RecordingObserver::Problem(const CopyProblem& problem)
{
    Events.push_back("problem " + problem.Text);
}

void RecordingObserver::GameFinished(std::size_t index, const GameReport& game)
{
    Events.push_back("game end " + std::to_string(index) + " " + std::to_string(game.FilesArrived) + "/" +
                     std::to_string(game.FilesKnown));
}

void RecordingObserver::JobFinished(const CopyReport& report)
{
    Events.push_back(std::string("job end") + (report.Connected ? "" : " unconnected") +
                     (report.Stopped ? " stopped" : ""));
}

std::unique_ptr<XboxFtp> ClientFor(const FtpTestServer& server, const std::string& games)
{
    return std::make_unique<XboxFtp>(
        XboxEndpoint{server.Address(), server.User(), server.Password(), server.RemotePath(games)});
}
