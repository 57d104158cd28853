#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "ftp/LocalTransferFile.h"
#include "ftp/TransferListener.h"

class FtpConnection;

// The one routine that moves a file between a local end and a file of the
// current remote folder, for downloads, uploads and image uploads alike. It
// owns the chunk policy (how much moves per step, and later whether an upload
// goes straight from a descriptor), so callers never see a buffer.

// A byte range of an open descriptor (a local file, or an image holding the
// file's data at an offset). Length may be InternetFile::UnknownLength: up
// to the descriptor's end.
struct DescriptorRange {
    int Fd = -1;
    uint64_t Offset = 0;
    uint64_t Length = 0;
};

// The local side of one transfer. Opened only once the remote file is open,
// so that a refused remote file leaves the local disk as it was.
class LocalEnd {
public:
    virtual ~LocalEnd() = default;

    // False when the local side cannot be opened (nothing is transferred).
    virtual bool Open() = 0;
    // Whether OpenAt can go on from an offset (a transfer cut short).
    virtual bool CanResume() const { return false; }
    // Opened to go on from offset: a source delivers its bytes from there, a
    // sink keeps its first offset bytes and is written after them. False
    // when that cannot be done (then Open is used and the file starts anew).
    virtual bool OpenAt(uint64_t offset) { return offset == 0 && Open(); }
    // A source: up to size bytes, 0 at its end, -1 on an error.
    virtual long Read(void* buffer, std::size_t size);
    // A sink: all size bytes, or false.
    virtual bool Write(const void* buffer, std::size_t size);
    // Ends the local side; false when that reported an error (a write-back
    // that failed). Called once, whatever happened.
    virtual bool Close() = 0;
    // Takes back what a transfer that did not finish left (a partial
    // download); called after Close. Default: nothing.
    virtual void Discard() {}
    // The descriptor range behind a source, when it has one (what is left of
    // it to send); a transfer may then send from it directly, and tells the
    // source how many bytes it sent that way with Sent.
    virtual std::optional<DescriptorRange> Descriptor() const { return std::nullopt; }
    virtual void Sent(uint64_t /*bytes*/) {}
    // The descriptor behind a sink that is a plain file written at its
    // position, or -1; a download may then write into it directly.
    virtual int SinkDescriptor() const { return -1; }
    // The system's text for the last local failure, or "".
    virtual std::string Failure() const { return {}; }
    // A source opened before the remote file, so that one it refuses (a
    // local file that is no plain file) leaves no remote file behind.
    virtual bool OpensBeforeRemote() const { return false; }
};

// A local file named by its full path: read from its start for an upload,
// created anew or truncated for a download (and removed again, when it is a
// plain file, if the download does not finish).
class LocalPathEnd : public LocalEnd {
public:
    LocalPathEnd(std::string path, TransferDirection direction);
    ~LocalPathEnd() override;

    bool Open() override;
    bool CanResume() const override { return true; }
    bool OpenAt(uint64_t offset) override;
    long Read(void* buffer, std::size_t size) override;
    bool Write(const void* buffer, std::size_t size) override;
    bool Close() override;
    void Discard() override;
    std::optional<DescriptorRange> Descriptor() const override;
    void Sent(uint64_t bytes) override;
    int SinkDescriptor() const override;
    std::string Failure() const override;
    bool OpensBeforeRemote() const override { return Direction == TransferDirection::Upload; }

private:
    std::string Path;
    TransferDirection Direction;
    LocalTransferFile File;
    bool Regular = false;
    int LastError = 0;
    uint64_t Consumed = 0; // bytes of the source read or sent so far
};

// A source read through a function (the image reader streams a file this
// way): open, read (bytes, 0 at the end, -1 on an error) and close.
class FunctionSource : public LocalEnd {
public:
    FunctionSource(std::function<bool()> open, std::function<long(void*, std::size_t)> read,
                   std::function<void()> close);

    bool Open() override { return OpenFn(); }
    long Read(void* buffer, std::size_t size) override { return ReadFn(buffer, size); }
    bool Close() override
    {
        CloseFn();
        return true;
    }

private:
    std::function<bool()> OpenFn;
    std::function<long(void*, std::size_t)> ReadFn;
    std::function<void()> CloseFn;
};

struct FileTransferRequest {
    TransferDirection Direction = TransferDirection::Download;
    std::string RemoteName;       // relative to the current remote folder
    LocalEnd* Local = nullptr;
    // Where the transfer goes on in both files, to complete a file cut
    // short: the bytes the destination holds already (0 for a whole file).
    // A download sends REST before RETR; an upload REST before STOR, or APPE
    // where REST is refused. Where the server will not go on from there, or
    // either end cannot, the file is sent again from its first byte. An
    // upload that went on from an offset is checked afterwards against the
    // remote size (SIZE, else the folder's listing): a server that wrote it
    // from byte 0 all the same gets the whole file again.
    uint64_t StartOffset = 0;
    // A transfer that fails on the remote side (a broken link, a time-out, a
    // refused end) leaves what arrived in place, for a later attempt to go
    // on from. A stopped one, or a local failure, still takes it back.
    bool KeepPartial = false;
    // A download's listed size. The download is whole only when the local
    // file ends with exactly this many bytes, whatever the server's reply
    // says: one that ended short failed as a broken one does (what arrived
    // stays under KeepPartial), one that went past it failed and is taken
    // back. One that the server confirmed short of it is gone on with once
    // from where it ended (REST); confirmed short again with no byte more,
    // and SIZE not giving this size, what arrived is the server's whole
    // file: it is kept, and Done tells the bytes that came (the caller
    // compares them with the listed size). Empty: the server's reply
    // decides, as for an upload.
    std::optional<uint64_t> ExpectedSize;
    std::stop_token Stop;
    // The file's bytes at the destination: the start (0, or StartOffset when
    // the server went on from there) once both ends are open, then after
    // every chunk.
    std::function<void(uint64_t)> Progress;
};

enum class FileTransferStatus {
    Done,           // the source was copied to its end and the remote side confirmed it
    RemoteRefused,  // the remote file could not be opened (nothing moved)
    LocalRefused,   // the local end could not be opened (the remote file was closed unwritten)
    Failed,         // failed part way, or a download not of its ExpectedSize; partial files removed
    Stopped,        // stop requested; partial files removed (an upload's unless PartialKept)
};

struct FileTransferResult {
    FileTransferStatus Status = FileTransferStatus::Done;
    uint64_t Bytes = 0;           // bytes moved by this transfer (after StartAt)
    uint64_t StartAt = 0;         // where it went on from (StartOffset, or 0 when it started anew)
    bool PartialKept = false;     // a failed transfer left what arrived (KeepPartial), or a stopped upload's
                                  // partial file stays on the server (it could not be deleted)
    uint32_t Error = 0;           // the library's error number for a remote failure, or 0
    bool ConnectionLost = false;  // the control connection is no longer usable
    bool DiskFull = false;        // the server refused the file or its rest for want of space (452, 552)
    std::string Reason;           // the library's or the system's text
    bool EndedShort = false;      // a download the server confirmed short of ExpectedSize
};

// Moves one file. Never throws. A download that does not finish is taken back
// on the local side (LocalEnd::Discard); an upload that does not finish is
// taken back on the server (DELE), while the connection still allows it.
// request.Stop ends the transfer between chunks and ends any wait for the
// server at once (StopWaits.h); the transfer is then given up within the
// clean-up's time (InternetFile::Abandon, then DELE of an upload).
FileTransferResult TransferFile(FtpConnection& connection, const FileTransferRequest& request);

// The files of the current remote folder and their sizes, from its listing
// (what a completing copy compares with); empty when it cannot be listed.
// Never throws.
std::map<std::string, uint64_t> RemoteFileSizes(FtpConnection& connection);
