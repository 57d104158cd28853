#include "ftp/FileTransfer.h"

#include "platform/inet/FtpConnection.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetFile.h"
#include "platform/inet/StopWaits.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The chunk policy, in one place: how many bytes one step of a transfer
// moves. Downloads land in a large buffer, filled straight from the socket
// and written to the local file in one call; an upload from a source with a
// descriptor (a local file, an image) is sent from that descriptor by
// InternetFile::SendFrom, SendPiece at a time; one without (a pipe, data
// the image reader must check) is read 8192 bytes at a time, so that where
// such a source fails stays where it always was. Progress is reported in bytes, so what
// a watcher shows does not depend on it.
std::size_t ChunkBytes(TransferDirection direction)
{
    switch (direction) {
    case TransferDirection::Download:
        return 1024 * 1024;
    case TransferDirection::Upload:
        return 8192;
    }
    return 8192;
}

// Closes a remote file whose transfer is over or given up; never throws.
void CloseQuietly(InternetFile& remote)
{
    try {
        remote.Close();
    } catch (const InternetException&) {
    }
}

void Report(const FileTransferRequest& request, uint64_t bytes)
{
    if (request.Progress)
        request.Progress(bytes);
}

void NoteRemoteFailure(FileTransferResult& result, const InternetException& error)
{
    result.Error = error.m_dwError;
    result.Reason = error.GetErrorMessage();
    // 452 "insufficient storage", 552 "exceeded storage allocation": the
    // server's own word that its disk took no more.
    result.DiskFull = error.m_dwError == InternetError::ExtendedError &&
                      (result.Reason.rfind("452", 0) == 0 || result.Reason.rfind("552", 0) == 0);
}

void NoteLocalFailure(FileTransferResult& result, const LocalEnd& local, const char* what)
{
    std::string failure = local.Failure();
    result.Reason = failure.empty() ? std::string(what) : std::string(what) + ": " + failure;
}

// A download straight into a plain file's descriptor, until the data end.
void ReceiveIntoDescriptor(InternetFile& remote, int fd, const FileTransferRequest& request,
                           FileTransferResult& result)
{
    try {
        result.Bytes = remote.ReceiveInto(fd, [&](uint64_t bytes) {
            result.Bytes = bytes;
            Report(request, bytes);
            return !request.Stop.stop_requested();
        });
    } catch (const InternetFile::LocalWriteError& error) {
        result.Status = FileTransferStatus::Failed;
        result.Reason = std::string("the local file could not be written: ") + std::strerror(error.Errno);
        return;
    }
    result.Status = request.Stop.stop_requested() ? FileTransferStatus::Stopped : FileTransferStatus::Done;
}

// The data loop of a download: remote reads into the local end until the
// server has confirmed the end.
void Download(InternetFile& remote, LocalEnd& local, const FileTransferRequest& request, FileTransferResult& result)
{
    if (const int fd = local.SinkDescriptor(); fd >= 0) {
        ReceiveIntoDescriptor(remote, fd, request, result);
        return;
    }
    std::vector<char> buffer(ChunkBytes(TransferDirection::Download));
    for (;;) {
        if (request.Stop.stop_requested()) {
            result.Status = FileTransferStatus::Stopped;
            return;
        }
        const size_t got = remote.Read(buffer.data(), buffer.size());
        if (got == 0) {
            result.Status = FileTransferStatus::Done;
            return;
        }
        if (!local.Write(buffer.data(), got)) {
            result.Status = FileTransferStatus::Failed;
            NoteLocalFailure(result, local, "the local file could not be written");
            return;
        }
        result.Bytes += got;
        Report(request, result.Bytes);
    }
}

// An upload straight from the source's descriptor, until the source ends.
void SendFromDescriptor(InternetFile& remote, LocalEnd& local, const DescriptorRange& range,
                        const FileTransferRequest& request, FileTransferResult& result)
{
    uint64_t sent = 0;
    try {
        sent = remote.SendFrom(range.Fd, range.Offset, range.Length, [&](uint64_t bytes) {
            result.Bytes = bytes;
            Report(request, bytes);
            return !request.Stop.stop_requested();
        });
    } catch (const InternetFile::LocalReadError& error) {
        result.Status = FileTransferStatus::Failed;
        result.Reason = std::string("the local file could not be read: ") + std::strerror(error.Errno);
        return;
    }
    local.Sent(sent);
    result.Bytes = sent;
    if (request.Stop.stop_requested()) {
        result.Status = FileTransferStatus::Stopped;
        return;
    }
    remote.Close();
    result.Status = FileTransferStatus::Done;
}

// The data loop of an upload: local reads into the remote file, which is
// closed (and so confirmed by the server) at the source's end.
void Upload(InternetFile& remote, LocalEnd& local, const FileTransferRequest& request, FileTransferResult& result)
{
    if (std::optional<DescriptorRange> range = local.Descriptor()) {
        SendFromDescriptor(remote, local, *range, request, result);
        return;
    }
    std::vector<char> buffer(ChunkBytes(TransferDirection::Upload));
    for (;;) {
        if (request.Stop.stop_requested()) {
            result.Status = FileTransferStatus::Stopped;
            return;
        }
        const long got = local.Read(buffer.data(), buffer.size());
        if (got < 0) {
            result.Status = FileTransferStatus::Failed;
            NoteLocalFailure(result, local, "the local file could not be read");
            return;
        }
        if (got == 0) {
            remote.Close();
            result.Status = FileTransferStatus::Done;
            return;
        }
        remote.Write(buffer.data(), static_cast<size_t>(got));
        result.Bytes += static_cast<uint64_t>(got);
        Report(request, result.Bytes);
    }
}

} // namespace

long LocalEnd::Read(void*, std::size_t)
{
    return -1;
}

bool LocalEnd::Write(const void*, std::size_t)
{
    return false;
}

LocalPathEnd::LocalPathEnd(std::string path, TransferDirection direction)
    : Path(std::move(path)), Direction(direction)
{
}

LocalPathEnd::~LocalPathEnd() = default;

bool LocalPathEnd::OpenAt(uint64_t offset)
{
    if (offset == 0)
        return Open();
    const bool opened = Direction == TransferDirection::Download ? File.OpenForWritingAt(Path, offset)
                                                                 : File.OpenForReadingAt(Path, offset);
    if (!opened)
        LastError = errno;
    Regular = opened;
    // The source's own position: a send from its descriptor goes on there.
    Consumed = opened && Direction == TransferDirection::Upload ? offset : 0;
    return opened;
}

bool LocalPathEnd::Open()
{
    const bool opened =
        Direction == TransferDirection::Download ? File.OpenForWriting(Path) : File.OpenForReading(Path);
    if (!opened)
        LastError = errno;
    Regular = opened && File.IsRegularFile();
    Consumed = 0;
    return opened;
}

long LocalPathEnd::Read(void* buffer, std::size_t size)
{
    const long got = File.Read(buffer, size);
    if (got < 0)
        LastError = errno;
    else
        Consumed += static_cast<uint64_t>(got);
    return got;
}

std::optional<DescriptorRange> LocalPathEnd::Descriptor() const
{
    // A plain file being read: the rest of it, however long it has grown
    // by the time the send gets there. Pipes and devices are read.
    if (Direction != TransferDirection::Upload || !Regular || File.Descriptor() < 0)
        return std::nullopt;
    return DescriptorRange{File.Descriptor(), Consumed, InternetFile::UnknownLength};
}

int LocalPathEnd::SinkDescriptor() const
{
    // Pipes and devices are written through the buffer.
    return Direction == TransferDirection::Download && Regular ? File.Descriptor() : -1;
}

void LocalPathEnd::Sent(uint64_t bytes)
{
    Consumed += bytes;
}

bool LocalPathEnd::Write(const void* buffer, std::size_t size)
{
    if (File.Write(buffer, size))
        return true;
    LastError = errno != 0 ? errno : EIO;
    return false;
}

bool LocalPathEnd::Close()
{
    if (File.Close())
        return true;
    LastError = errno;
    return false;
}

void LocalPathEnd::Discard()
{
    // A device or a pipe named by the path is left alone.
    if (Direction == TransferDirection::Download && Regular)
        ::unlink(Path.c_str());
}

std::string LocalPathEnd::Failure() const
{
    if (const char* refused = File.Refusal())
        return refused;
    return LastError != 0 ? std::strerror(LastError) : std::string();
}

FunctionSource::FunctionSource(std::function<bool()> open, std::function<long(void*, std::size_t)> read,
                               std::function<void()> close)
    : OpenFn(std::move(open)), ReadFn(std::move(read)), CloseFn(std::move(close))
{
}

namespace {

// The remote file opened to go on from offset, or empty when the server will
// not: REST before the command, and for an upload APPE where REST is refused
// (the caller knows the remote file holds offset bytes).
std::unique_ptr<InternetFile> OpenRemoteAt(FtpConnection& connection, const std::string& name, bool upload,
                                           uint64_t offset)
{
    std::unique_ptr<InternetFile> remote =
        connection.OpenFileAt(name, upload ? FtpAccess::Write : FtpAccess::Read, offset);
    if (remote || !upload)
        return remote;
    try {
        // Some servers keep a refused restart offset for the next command.
        connection.Command("REST 0");
        return connection.OpenFile(name, FtpAccess::Append);
    } catch (const InternetException&) {
        if (!connection.IsUsable())
            throw;
    }
    return nullptr;
}

// The size of a file of the current remote folder: SIZE, else its listing.
std::optional<uint64_t> RemoteFileSize(FtpConnection& connection, const std::string& name)
{
    try {
        if (std::optional<uint64_t> size = connection.GetFileSize(name))
            return size;
        for (const FtpListEntry& entry : connection.ListCurrentDirectory())
            if (!entry.IsDirectory && entry.Name == name)
                return entry.Size;
    } catch (const InternetException&) {
    }
    return std::nullopt;
}

// DELE of an upload that did not finish, while the connection allows it
// (after a stop within the clean-up's time). A stopped upload that stays on
// the server says so (PartialKept).
void TakeBackUpload(FtpConnection& connection, const FileTransferRequest& request, FileTransferResult& result)
{
    bool removed = false;
    if (!result.ConnectionLost) {
        CleanUpAfterStop cleanup;
        removed = connection.Remove(request.RemoteName);
        result.ConnectionLost = !connection.IsUsable();
    }
    if (result.Status == FileTransferStatus::Stopped && !removed)
        result.PartialKept = true;
}

FileTransferResult TransferFrom(FtpConnection& connection, const FileTransferRequest& request, uint64_t offset)
{
    FileTransferResult result;
    LocalEnd& local = *request.Local;
    if (request.Stop.stop_requested()) {
        result.Status = FileTransferStatus::Stopped;
        return result;
    }
    const bool upload = request.Direction == TransferDirection::Upload;

    // A source that opens first and refuses is a failed file the server
    // never heard of.
    const bool localFirst = upload && local.OpensBeforeRemote();
    if (localFirst && !(offset != 0 ? local.OpenAt(offset) : local.Open())) {
        result.Status = FileTransferStatus::LocalRefused;
        NoteLocalFailure(result, local, "the local file could not be opened");
        result.ConnectionLost = !connection.IsUsable();
        return result;
    }

    std::unique_ptr<InternetFile> remote;
    bool stoppedOpening = false;
    try {
        if (offset != 0)
            remote = OpenRemoteAt(connection, request.RemoteName, upload, offset);
        if (remote) {
            result.StartAt = offset;
        } else {
            remote = connection.OpenFile(request.RemoteName, upload ? FtpAccess::Write : FtpAccess::Read);
        }
    } catch (const InternetException& error) {
        NoteRemoteFailure(result, error);
        stoppedOpening = IsStop(error);
    }
    if (!remote) {
        if (localFirst)
            local.Close();
        result.ConnectionLost = !connection.IsUsable();
        if (!stoppedOpening) {
            result.Status = FileTransferStatus::RemoteRefused;
            return result;
        }
        // Stopped on the way to the data: an upload the server was asked
        // for may have begun there, and one gone on with was there before.
        result.Status = FileTransferStatus::Stopped;
        const std::string& sent = connection.LastCommandSent();
        if (upload && (offset != 0 || sent.rfind("STOR ", 0) == 0 || sent.rfind("APPE ", 0) == 0))
            TakeBackUpload(connection, request, result);
        return result;
    }
    // A source opened first is opened again only when the server did not go
    // on from where it was opened.
    const bool opened = localFirst && result.StartAt == offset
                            ? true
                            : (result.StartAt != 0 ? local.OpenAt(result.StartAt) : local.Open());
    if (!opened) {
        // The remote file is closed unwritten (an upload leaves it empty, or
        // as it was when it went on from an offset).
        CloseQuietly(*remote);
        result.Status = FileTransferStatus::LocalRefused;
        NoteLocalFailure(result, local, "the local file could not be opened");
        result.ConnectionLost = !connection.IsUsable();
        return result;
    }
    FileTransferRequest positioned = request;
    if (request.Progress)
        positioned.Progress = [&request, start = result.StartAt](uint64_t bytes) { request.Progress(start + bytes); };
    Report(positioned, 0);

    try {
        if (upload)
            Upload(*remote, local, positioned, result);
        else
            Download(*remote, local, positioned, result);
    } catch (const InternetException& error) {
        if (IsStop(error)) {
            // A stop ended a wait for the server.
            result.Status = FileTransferStatus::Stopped;
        } else {
            // The connection broke, timed out, or the server reported the
            // transfer failed.
            result.Status = FileTransferStatus::Failed;
            NoteRemoteFailure(result, error);
        }
    }
    // A stopped transfer is given up at once, whatever the server does; any
    // other ends as it always has (giving a download up closes its data
    // connection and reads the reply that ends it).
    if (result.Status == FileTransferStatus::Stopped)
        remote->Abandon();
    else
        CloseQuietly(*remote);
    if (!local.Close() && result.Status == FileTransferStatus::Done) {
        result.Status = FileTransferStatus::Failed;
        NoteLocalFailure(result, local, "the local file could not be written");
    }
    result.ConnectionLost = !connection.IsUsable();
    // A data connection that ended early looks like a whole file to the
    // socket, and the server may have confirmed it all the same (it had
    // handed its last byte to a link that then broke): only the listed size
    // tells.
    bool endedShort = false;
    if (result.Status == FileTransferStatus::Done && !upload && request.ExpectedSize) {
        const uint64_t arrived = result.StartAt + result.Bytes;
        const uint64_t listed = *request.ExpectedSize;
        if (arrived != listed) {
            result.Status = FileTransferStatus::Failed;
            endedShort = arrived < listed;
            result.EndedShort = endedShort;
            result.Reason = endedShort ? "the data connection ended after " + std::to_string(arrived) + " of the " +
                                             std::to_string(listed) + " bytes listed"
                                       : "the server sent " + std::to_string(arrived) + " bytes instead of the " +
                                             std::to_string(listed) + " listed";
        }
    }
    if (result.Status == FileTransferStatus::Done)
        return result;
    // What arrived stays for a later attempt when the remote side failed,
    // and for the one more try that a confirmed short end gets. A disk that
    // is full keeps nothing: a later attempt could not go on.
    if (request.KeepPartial && result.Status == FileTransferStatus::Failed && (result.Error != 0 || endedShort) &&
        !result.DiskFull) {
        result.PartialKept = true;
        return result;
    }
    if (endedShort && !result.ConnectionLost)
        return result;
    // A file cut short must not pass for the whole one: the server takes
    // any closed upload for a whole file, so take it back while the
    // connection still allows it.
    if (upload)
        TakeBackUpload(connection, request, result);
    else
        local.Discard();
    return result;
}

// A download that the server confirmed short of its listed size (the data
// connection ended early, or the listing is wrong): one more try from where
// it ended, on the same connection. Short again with nothing past where the
// first ended, and no SIZE of the listed figure, the server has no more to
// give: what arrived is its file, kept and told as Done with the bytes that
// came, with no reconnects spent on it. A server that did give more, or
// that says by SIZE that the file has its listed size, has a link that cuts
// its transfers: that try failed as a broken transfer does.
FileTransferResult GoOnAfterShortEnd(FtpConnection& connection, const FileTransferRequest& request,
                                     const FileTransferResult& first)
{
    const uint64_t arrived = first.StartAt + first.Bytes;
    FileTransferResult again = TransferFrom(connection, request, request.Local->CanResume() ? arrived : 0);
    if (!again.EndedShort || again.ConnectionLost)
        return again;
    std::optional<uint64_t> size;
    try {
        size = connection.GetFileSize(request.RemoteName);
    } catch (const InternetException&) {
    }
    again.ConnectionLost = !connection.IsUsable();
    if (again.StartAt + again.Bytes > arrived || size == request.ExpectedSize || again.ConnectionLost) {
        if (!again.PartialKept)
            request.Local->Discard();
        return again;
    }
    again.Status = FileTransferStatus::Done;
    again.PartialKept = false;
    return again;
}

} // namespace

FileTransferResult TransferFile(FtpConnection& connection, const FileTransferRequest& request)
{
    // The request's stop ends the transfer's waits too, not only its loop.
    StopWaitsOn waits(request.Stop);
    const uint64_t offset = request.Local->CanResume() ? request.StartOffset : 0;
    FileTransferResult result = TransferFrom(connection, request, offset);
    if (result.EndedShort && !result.ConnectionLost)
        return GoOnAfterShortEnd(connection, request, result);
    if (result.Status != FileTransferStatus::Done || result.StartAt == 0 ||
        request.Direction != TransferDirection::Upload)
        return result;
    // Some servers take REST (or APPE) and write the upload from byte 0 all
    // the same: only the remote size tells.
    const std::optional<uint64_t> size = RemoteFileSize(connection, request.RemoteName);
    if (size && *size == result.StartAt + result.Bytes)
        return result;
    if (!connection.IsUsable()) {
        result.Status = FileTransferStatus::Failed;
        result.ConnectionLost = true;
        result.Reason = "the connection broke off";
        return result;
    }
    return TransferFrom(connection, request, 0);
}

std::map<std::string, uint64_t> RemoteFileSizes(FtpConnection& connection)
{
    std::map<std::string, uint64_t> sizes;
    try {
        for (const FtpListEntry& entry : connection.ListCurrentDirectory())
            if (!entry.IsDirectory)
                sizes.emplace(entry.Name, entry.Size);
    } catch (const InternetException&) {
        sizes.clear();
    }
    return sizes;
}
