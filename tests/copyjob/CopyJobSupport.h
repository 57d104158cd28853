#pragma once

// What the copy engine's tests share: an observer that records every event,
// and a client on a test server.

#include "copyjob/CopyJob.h"
#include "ftp/XboxFtp.h"
#include "tests/harness/FtpTestServer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Records the events as short lines ("game 0 Harbor", "file media/intro.wmv
// 9000", "end media/intro.wmv arrived 9000"); BytesMoved is kept apart, as
// the progress records of the file in hand.
class RecordingObserver : public CopyObserver {
public:
    void JobStarted(const CopyPlan& plan, uint64_t totalBytes) override;
    void GameStarted(std::size_t index, const PlannedGame& game) override;
    void FileStarted(const FileStart& file) override;
    void BytesMoved(const Progress& progress) override;
    void FileFinished(const FileEnd& file) override;
    void Problem(const CopyProblem& problem) override;
    void GameFinished(std::size_t index, const GameReport& game) override;
    void JobFinished(const CopyReport& report) override;

    std::vector<std::string> Events;
    std::vector<Progress> Moves;            // every BytesMoved
    std::vector<FileEnd> Ends;              // every FileFinished
    bool ProgressInOrder = true;            // bytes and time stamps never went back
    std::function<void(const Progress&)> OnBytes;   // called on every BytesMoved

private:
    Progress Last;
};

// A client on server's games folder ("Games" below its root).
std::unique_ptr<XboxFtp> ClientFor(const FtpTestServer& server, const std::string& games = "Games");

const char* OutcomeName(FileOutcome outcome);
