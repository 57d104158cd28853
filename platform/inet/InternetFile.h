#pragma once

#include "platform/inet/FtpConnection.h"
#include "platform/inet/Socket.h"
#include "platform/inet/TransferBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// One remote file in transfer, opened by FtpConnection::OpenFile.
//
// Read gives 0 only when the data connection has ended and the server has
// confirmed the transfer; a transfer the server reports as failed, or a
// connection that breaks, throws InternetException instead, so a cut-short
// file is never taken for a whole one. Writes are gathered into large blocks
// before they go out; Close sends the rest and waits for the server's
// confirmation, throwing when it does not come.
//
// Closing a download before its end gives it up (the connection stays
// usable). The destructor closes quietly; it never throws.
//
// A stop of the thread's waits (StopWaits.h) ends any wait of a transfer
// with InternetException (OperationCancelled); the transfer then stays open
// for Abandon, and the connection usable.
class InternetException;

class InternetFile {
public:
    // How much SendFrom hands the system in one call, and so how often it
    // reports progress.
    static constexpr size_t SendPiece = 1024 * 1024;

    ~InternetFile();
    InternetFile(const InternetFile&) = delete;
    InternetFile& operator=(const InternetFile&) = delete;

    // A buffer of at least 256 KiB is filled straight from the socket,
    // without a copy.
    size_t Read(void* buffer, size_t size);
    void Write(const void* buffer, size_t size);
    void Close();
    // Gives the transfer up, a download or an upload: the data connection is
    // reset, and the server's reply to the broken transfer is read (after a
    // stop within the clean-up's time, StopWaits.h); the connection stays
    // usable when that reply came. An upload given up this way is what
    // arrived of it on the server, for the caller to delete. Never throws.
    void Abandon();

    // Uploads: sends the bytes of fd from offset on, SendPiece at a time,
    // until length bytes are sent or fd ends, whichever comes first (length
    // UnknownLength: to its end, however long it has grown). To a server on
    // another machine the system sends them straight from fd, without
    // copying them through this process (sendfile); to a server on this
    // machine they are read into the buffer and sent from there, which
    // leaves the server less to do (see InternetFile.cpp). After each
    // piece, progress(bytes sent so far) is asked whether to go on; false
    // stops. Returns the bytes sent. Whatever Write gathered goes first.
    // Throws InternetException when the connection fails; a local read error
    // (an fd that cannot be read) throws LocalReadError.
    static constexpr uint64_t UnknownLength = ~uint64_t(0);
    struct LocalReadError {
        int Errno;
    };
    uint64_t SendFrom(int fd, uint64_t offset, uint64_t length, const std::function<bool(uint64_t)>& progress);

    // Downloads: writes the data into fd (a plain file, at its position)
    // until they end and the server has confirmed them, as Read does. The
    // system moves them from the socket into the file without copying them
    // through this process (splice, through a pipe), ReceivePiece at most at
    // a time; where it cannot, they go through the buffer. After each piece,
    // progress(bytes written so far) is asked whether to go on; false stops,
    // the transfer unfinished (Close gives it up). Returns the bytes written.
    // Throws InternetException as Read does; a local write error (a full
    // disk, a file too large) throws LocalWriteError.
    static constexpr size_t ReceivePiece = 1024 * 1024;
    struct LocalWriteError {
        int Errno;
    };
    uint64_t ReceiveInto(int fd, const std::function<bool(uint64_t)>& progress);

private:
    friend class FtpConnection;
    InternetFile(FtpConnection& connection, Socket data, FtpAccess access, bool finished);

    void Flush();
    // Sends count bytes of fd at offset through the buffer (to a server on
    // this machine, or from a descriptor sendfile does not take); the bytes
    // sent, fewer at fd's end.
    size_t CopyPiece(int fd, uint64_t offset, size_t count);
    // ReceiveInto's two ways: false from the first when the system cannot
    // splice this socket or into fd (nothing is lost: what was moved is
    // written).
    bool SpliceInto(int fd, uint64_t& written, const std::function<bool(uint64_t)>& progress);
    void CopyInto(int fd, uint64_t& written, const std::function<bool(uint64_t)>& progress);
    // What has arrived on the data connection, at most size bytes; 0 at its
    // end, once the server has confirmed it. A broken connection marks the
    // file failed before the exception goes on.
    size_t ReceiveData(void* buffer, size_t size);
    void EndOfData();
    // Connection-level failure inside a transfer: the connection is unusable.
    void Fail();
    // An upload's data connection failed with error: the server's refusal
    // when it gave one (the connection stays usable), else error, with the
    // connection marked broken. Never returns.
    [[noreturn]] void SendFailed(const InternetException& error);
    // Fail, unless error is a stop.
    void FailUnlessStopped(const InternetException& error);

    FtpConnection* Connection;
    Socket Data;
    FtpAccess Access;
    // The connection's block (TransferBuffer), this file's while it is open.
    char* Block;
    static constexpr size_t BlockBytes = TransferBuffer::Bytes;
    size_t BufferStart = 0;
    size_t BufferEnd = 0;
    bool Finished;
    bool SendsCopies = false; // an upload to a server on this machine
};

// Tests and benchmarks: uploads from a descriptor go by reference (sendfile)
// to a server on this machine too, as they do to one elsewhere.
void SendFilesByReferenceForTests(bool always);
// Tests: downloads into a descriptor go through the buffer, as they do where
// the system cannot splice.
void ReceiveThroughBufferForTests(bool always);
