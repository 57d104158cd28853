#pragma once

#include "ftp/TransferListener.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A TransferListener for tests: a record of everything the transfers
// report, file by file, safe to read while a copy worker reports.
class RecordingTransferListener : public TransferListener {
public:
    // One file as the transfer reported it: its start, every BytesMoved,
    // and its end once it came.
    struct FileRecord {
        TransferFileInfo File;
        std::vector<uint64_t> Moves;
        bool Finished = false;
        TransferFileResult Result;
    };
    struct ProblemRecord {
        std::string Path, Text, Reason;
    };

    void FileStarted(const TransferFileInfo& file) override;
    void BytesMoved(uint64_t fileBytes) override;
    void FileFinished(const TransferFileInfo& file, const TransferFileResult& result) override;
    void Problem(const std::string& path, const std::string& text, const std::string& reason) override;

    std::vector<FileRecord> Files() const;
    // The names of the files started, in order.
    std::vector<std::string> Names() const;
    // The last file started (throws when none was).
    FileRecord Last() const;
    std::vector<ProblemRecord> Problems() const;
    // The single-line messages of the failures in the order they came (a
    // problem's text, a failed file's Message): what a window shows of them.
    std::vector<std::string> Messages() const;
    // Events that came outside a file's start and end (bytes of no file, an
    // end without its start): none, for a transfer that reports soundly.
    int OutOfOrder() const;
    void Clear();

private:
    mutable std::mutex Lock;
    std::vector<FileRecord> Recorded;
    std::vector<ProblemRecord> Reported;
    std::vector<std::string> Said;
    int Disorder = 0;
};
