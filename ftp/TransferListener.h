#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

// What the transfers of XboxFtp report while they run, in bytes. The copy
// engine turns these into its observer's events; the window turns them into
// its bars and texts (WindowTransferListener, in app/).
// Every call comes from the thread that runs the transfer.

enum class TransferDirection { Download, Upload };

// The file a transfer is about.
struct TransferFileInfo {
    std::string Name;        // the file's own name, as shown
    std::string LocalPath;   // full path of the local file (an upload's source, a download's target); "" inside an image
    uint64_t Size = 0;       // listed size
    TransferDirection Direction = TransferDirection::Download;
};

enum class TransferOutcome {
    Arrived,  // copied to the end of the source
    Failed,   // refused, or cut short (the partial file was removed)
    Stopped,  // given up on a stop request (the partial file was removed, unless PartialKept)
};

struct TransferFileResult {
    TransferOutcome Outcome = TransferOutcome::Arrived;
    uint64_t Bytes = 0;          // bytes that moved
    bool DataStarted = false;    // both ends were open and data began to move
    bool AlreadyThere = false;   // whole at the destination already: not sent again (Arrived, 0 bytes)
    uint64_t StartAt = 0;        // the bytes the destination held already, which the transfer went on from
    bool PartialKept = false;    // failed, and what arrived was left for a later attempt; or stopped,
                                 // and the partial upload could not be deleted on the server
    bool ConnectionLost = false; // the control connection is no longer usable
    bool DiskFull = false;       // the server's disk took no more (452, 552): Reason holds its reply
    std::string Message;         // the single-line message this failure has always shown, or ""
    std::string Reason;          // why it failed: the library's or the system's text
};

class TransferListener {
public:
    virtual ~TransferListener() = default;

    // A file's transfer begins (before anything is opened).
    virtual void FileStarted(const TransferFileInfo& /*file*/) {}
    // Bytes of the file moved so far: 0 once both ends are open, then after
    // every chunk.
    virtual void BytesMoved(uint64_t /*fileBytes*/) {}
    virtual void FileFinished(const TransferFileInfo& /*file*/, const TransferFileResult& /*result*/) {}
    // The files a folder of the source holds, once it has been listed.
    virtual void FilesFound(std::size_t /*count*/) {}
    // A failure that is not one file's transfer (a folder that could not be
    // created or listed, a name that was skipped): the path concerned, the
    // single-line message, and the library's text for it ("" for none).
    virtual void Problem(const std::string& /*path*/, const std::string& /*text*/, const std::string& /*reason*/) {}
    // Checked between chunks, files and folders: once requested, the
    // transfer in hand is given up and nothing more is started.
    virtual std::stop_token StopToken() const { return {}; }
    // Completing a copy that is partly at the destination already: a target
    // folder that exists is used, a file of the source's size there is not
    // sent again, and a shorter one is gone on with from its length.
    virtual bool Completing() const { return false; }
    // With Completing: the folders there are used, but every file is sent
    // whole again over what is there (the user chose to replace the game).
    virtual bool ResendsFiles() const { return false; }
    // A transfer that fails on the remote side leaves what arrived, for a
    // later attempt to go on from.
    virtual bool KeepsPartialFiles() const { return false; }
    // A download is whole only when it ends at the file's listed size; one
    // that ends short of it or goes past it failed, whatever the server's
    // reply said (FileTransferRequest::ExpectedSize). Otherwise the listed
    // size only scales the progress.
    virtual bool HoldsDownloadsToListedSize() const { return false; }
};
