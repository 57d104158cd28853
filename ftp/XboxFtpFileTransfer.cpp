// Single-file transfers between the local disk and the current remote folder.

#include "ftp/EntryName.h"
#include "ftp/FileTransfer.h"
#include "ftp/XboxFtp.h"

namespace {

// RemoteRefused and Failed both end as Failed here, which is why the message callbacks get the
// whole result and look at its Status themselves.
TransferOutcome OutcomeOf(FileTransferStatus status)
{
    switch (status) {
    case FileTransferStatus::Done:
        return TransferOutcome::Arrived;
    case FileTransferStatus::Stopped:
        return TransferOutcome::Stopped;
    default:
        return TransferOutcome::Failed;
    }
}

} // namespace

// Every return after FileStarted is preceded by one FileFinished, so the listener can pair them
// even for a file that is skipped or never sent.
bool XboxFtp::TransferOne(const TransferFileInfo& file, const std::string& remoteName, LocalEnd& local,
                          TransferListener& listener,
                          const std::function<std::string(const FileTransferResult&)>& message,
                          std::optional<uint64_t> atDestination)
{
    listener.FileStarted(file);
    TransferFileResult shown;
    // A game sent again over what is there: every file whole, from its start.
    if (listener.ResendsFiles())
        atDestination.reset();
    // Tested before the connection, so a file already complete counts as a success even when the
    // link is gone. No bytes are reported for it; StartAt equal to the size tells the listener
    // that nothing was left to send.
    if (atDestination && *atDestination == file.Size) {
        shown.AlreadyThere = true;
        shown.StartAt = file.Size;
        listener.FileFinished(file, shown);
        return true;
    }
    // Connection is null after a failed Reconnect, for example; ConnectionLost lets the listener
    // tell this from a fault of the file.
    if (!Connection) {
        shown.Outcome = TransferOutcome::Failed;
        shown.ConnectionLost = true;
        shown.Reason = "not connected";
        listener.FileFinished(file, shown);
        return false;
    }
    FileTransferRequest request;
    request.Direction = file.Direction;
    request.RemoteName = remoteName;
    request.Local = &local;
    request.Stop = listener.StopToken();
    // With a size of 1000, 400 bytes there give an offset of 400, while 1500 there or no known
    // length give 0. Exactly 1000 has returned above.
    request.StartOffset = atDestination && *atDestination < file.Size ? *atDestination : 0;
    request.KeepPartial = listener.KeepsPartialFiles();
    if (file.Direction == TransferDirection::Download && listener.HoldsDownloadsToListedSize())
        request.ExpectedSize = file.Size;
    // Captures shown and listener by reference, which holds because both outlive the TransferFile
    // call below. DataStarted stays false when the transfer ends before its first progress report.
    request.Progress = [&](uint64_t bytes) {
        shown.DataStarted = true;
        listener.BytesMoved(bytes);
    };
    const FileTransferResult result = TransferFile(*Connection, request);
    shown.Outcome = OutcomeOf(result.Status);
    shown.Bytes = result.Bytes;
    shown.StartAt = result.StartAt;
    shown.PartialKept = result.PartialKept;
    shown.ConnectionLost = result.ConnectionLost;
    shown.DiskFull = result.DiskFull;
    shown.Reason = result.Reason;
    // Only a failure asks for a message; a stopped transfer leaves it empty.
    if (shown.Outcome == TransferOutcome::Failed)
        shown.Message = message(result);
    listener.FileFinished(file, shown);
    return result.Status == FileTransferStatus::Done;
}

bool XboxFtp::DownloadFile(const std::string& remoteName, const std::string& localPath, uint64_t size,
                           TransferListener& listener, std::optional<uint64_t> atDestination)
{
    // The request holds only a pointer to this object, so it must live until TransferOne returns.
    LocalPathEnd local(localPath, TransferDirection::Download);
    // Downloads give no message of their own; the listener still receives the Reason and the
    // flags.
    return TransferOne(TransferFileInfo{remoteName, localPath, size, TransferDirection::Download}, remoteName, local,
                       listener, [](const FileTransferResult&) { return std::string(); }, atDestination);
}

bool XboxFtp::UploadFile(const std::string& localPath, const std::string& remoteName, uint64_t size,
                         TransferListener& listener, std::optional<uint64_t> atDestination)
{
    LocalPathEnd local(localPath, TransferDirection::Upload);
    return TransferOne(TransferFileInfo{remoteName, localPath, size, TransferDirection::Upload}, remoteName, local,
                       listener, [&](const FileTransferResult& result) {
                           // The server's own words say why it refused.
                           if (result.Status != FileTransferStatus::RemoteRefused)
                               return std::string();
                           // For a.xbe and the reason 550 Denied, both short enough to stay uncut,
                           // this reads "Couldn't copy file a.xbe: 550 Denied"; without a reason
                           // it ends after the name.
                           return "Couldn't copy file " + CutName(remoteName) +
                                  (result.Reason.empty() ? std::string() : ": " + CutServerText(result.Reason));
                       }, atDestination);
}
