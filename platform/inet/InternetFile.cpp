#include "platform/inet/InternetFile.h"

#include "platform/inet/InternetException.h"
#include "platform/inet/StopWaits.h"

#include <poll.h>
#include <pthread.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// An upload to a server on this machine is copied into the socket, with
// little of it waiting there unsent. Such a server, not this client, is what
// limits a transfer over loopback, and it does its receiving copy on the
// same processors and caches. File pages handed over by reference
// (sendfile) reach it cold from memory, 4 KiB at a time: measured with
// 1 GiB uploads to proftpd, vsftpd, pure-ftpd and pyftpdlib, the servers
// then spent 20-40% more processor time on the file, and it took 1.25-1.4
// times as long as one copied here. Bytes copied just before they go are
// still in the cache when the server reads them; a short unsent queue keeps
// them so (64 KiB measured best against 16-512 KiB, and against no limit,
// which leaves megabytes waiting). A server elsewhere reads the pages
// through its network card: to it they go by reference, for a fraction of
// the processor time. Measured again with quaylift-cli put of 1 GiB against
// curl on vsftpd, 5 pairs: on loopback copied took 0.52 s (0.84 of curl's
// time), by reference 0.84 s (1.12); to a server in another network
// namespace over a veth pair (another host to the kernel, at memory speed)
// by reference took curl's time for 0.62 of its processor time, copied 0.74
// of its time for 1.08 of its processor time (16-256 KiB unsent, or pieces
// of 32-128 KiB instead of the 256 KiB block, measured no better); over a
// 100 Mbit/s link (128 MiB, tbf, 4 ms round trip) all three took the line's
// time, by reference for 0.02 s of processor time, copied 0.05 s, curl 0.06 s.
constexpr int UnsentToLocalServer = 64 * 1024;

// A download's waits wake once this much has arrived (or the data end):
// over a 100 Mbit/s link (tbf, 4 ms round trip, 64 MiB from vsftpd) a wake-up
// for every few packets cost 0.15 s of processor time, as much as curl's;
// waking for 16, 64 and 256 KiB cost 0.10, 0.05 and 0.04 s, all at the
// line's time. At memory speed the data come faster than that anyway.
constexpr int ReceiveWake = 64 * 1024;

std::atomic<bool> ByReferenceForTests{false};
std::atomic<bool> ThroughBufferForTests{false};

// Writes all count bytes to fd.
void WriteAll(int fd, const char* bytes, size_t count)
{
    while (count > 0) {
        ssize_t put = ::write(fd, bytes, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            throw InternetFile::LocalWriteError{put < 0 ? errno : EIO};
        bytes += put;
        count -= static_cast<size_t>(put);
    }
}

// The pipe a download is spliced through, closed when it goes.
class SplicePipe {
public:
    SplicePipe()
    {
        if (::pipe2(Ends, O_CLOEXEC) != 0) {
            Ends[0] = Ends[1] = -1;
            return;
        }
        // Large pieces, few calls; the system's default size where it
        // refuses more.
        ::fcntl(Ends[1], F_SETPIPE_SZ, static_cast<int>(InternetFile::ReceivePiece));
        const int size = ::fcntl(Ends[1], F_GETPIPE_SZ);
        Capacity = size > 0 ? static_cast<size_t>(size) : 64 * 1024;
    }
    ~SplicePipe()
    {
        for (int end : Ends)
            if (end >= 0)
                ::close(end);
    }
    SplicePipe(const SplicePipe&) = delete;
    SplicePipe& operator=(const SplicePipe&) = delete;

    bool IsOpen() const { return Ends[0] >= 0; }
    int ReadEnd() const { return Ends[0]; }
    int WriteEnd() const { return Ends[1]; }
    size_t Capacity = 0;

private:
    int Ends[2];
};

// sendfile has no MSG_NOSIGNAL: a peer that closed would raise SIGPIPE.
// While one is alive, SIGPIPE is held back on this thread, and one raised
// meanwhile is taken off again, so that the error comes back as EPIPE.
class SigpipeHeldBack {
public:
    SigpipeHeldBack()
    {
        sigemptyset(&Pipe);
        sigaddset(&Pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        WasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &Pipe, &Previous);
    }
    ~SigpipeHeldBack()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!WasPending && sigismember(&pending, SIGPIPE) == 1) {
            timespec none{0, 0};
            sigtimedwait(&Pipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &Previous, nullptr);
    }
    SigpipeHeldBack(const SigpipeHeldBack&) = delete;
    SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

private:
    sigset_t Pipe;
    sigset_t Previous;
    bool WasPending = false;
};

} // namespace

void SendFilesByReferenceForTests(bool always)
{
    ByReferenceForTests.store(always);
}

void ReceiveThroughBufferForTests(bool always)
{
    ThroughBufferForTests.store(always);
}

InternetFile::InternetFile(FtpConnection& connection, Socket data, FtpAccess access, bool finished)
    : Connection(&connection), Data(std::move(data)), Access(access), Block(connection.Buffer.Block()),
      Finished(finished)
{
    if (finished)
        Connection->TransferOpen = false;
    if (!finished && access == FtpAccess::Read)
        Data.WakeForBytes(ReceiveWake);
    if (!finished && access != FtpAccess::Read && !ByReferenceForTests.load() && Data.PeerIsThisMachine()) {
        SendsCopies = true;
        Data.LimitUnsentBytes(UnsentToLocalServer);
    }
}

InternetFile::~InternetFile()
{
    try {
        Close();
    } catch (const InternetException&) {
    }
    // A stop cut the closing short: given up instead.
    Abandon();
}

void InternetFile::SendFailed(const InternetException& error)
{
    Data.Close();
    Finished = true;
    Connection->TransferOpen = false;
    // A server whose disk took no more (452, 552) says so on the control
    // connection just before the reset or a moment after it. A refusal that
    // comes within a short wait is the failure, and the connection goes on;
    // without one the link is taken for broken.
    if (error.GetError() == InternetError::ConnectionAborted && Connection->IsUsable()) {
        std::optional<FtpReply> reply;
        try {
            reply = Connection->ReadReplyBy(std::chrono::steady_clock::now() +
                                            std::min<std::chrono::milliseconds>(Connection->Timeouts.Reply,
                                                                                std::chrono::seconds(2)));
        } catch (const InternetException&) {
        }
        if (reply && Connection->IsUsable() && (reply->Code / 100 == 4 || reply->Code / 100 == 5))
            throw InternetException(InternetError::ExtendedError, reply->Text());
    }
    Connection->MarkBroken();
    throw error;
}

void InternetFile::Fail()
{
    Data.Close();
    Finished = true;
    Connection->TransferOpen = false;
    Connection->MarkBroken();
}

void InternetFile::FailUnlessStopped(const InternetException& error)
{
    // A stop leaves the transfer open for Abandon.
    if (!IsStop(error))
        Fail();
}

void InternetFile::Abandon()
{
    if (Finished)
        return;
    // A reset, not an orderly end: the server must not take what it got
    // for the whole file, and it learns at once, even when it has stopped
    // reading. It answers the broken transfer (426, 451...) on the control
    // connection, which is read within the clean-up's time after a stop.
    Data.Reset();
    Finished = true;
    BufferStart = BufferEnd = 0;
    CleanUpAfterStop cleanup;
    Connection->AbandonTransfer();
}

size_t InternetFile::Read(void* buffer, size_t size)
{
    if (Access != FtpAccess::Read)
        throw InternetException(InternetError::InvalidParameter, "The file is open for writing.");
    if (Finished || size == 0)
        return 0;
    if (BufferStart == BufferEnd && size >= BlockBytes)
        return ReceiveData(buffer, size); // a large buffer: straight into it
    if (BufferStart == BufferEnd) {
        const size_t got = ReceiveData(Block, BlockBytes);
        if (got == 0)
            return 0;
        BufferStart = 0;
        BufferEnd = got;
    }
    size_t count = std::min(size, BufferEnd - BufferStart);
    std::memcpy(buffer, Block + BufferStart, count);
    BufferStart += count;
    return count;
}

size_t InternetFile::ReceiveData(void* buffer, size_t size)
{
    size_t got = 0;
    try {
        got = Data.ReceiveSome(buffer, size, Connection->Timeouts.Reply);
    } catch (const InternetException& error) {
        FailUnlessStopped(error);
        throw;
    }
    if (got == 0)
        EndOfData();
    return got;
}

void InternetFile::EndOfData()
{
    // Only the server's reply tells a whole file from one cut short.
    Data.Close();
    Finished = true;
    Connection->FinishTransfer();
}

uint64_t InternetFile::ReceiveInto(int fd, const std::function<bool(uint64_t)>& progress)
{
    if (Access != FtpAccess::Read)
        throw InternetException(InternetError::InvalidParameter, "The file is open for writing.");
    uint64_t written = 0;
    if (Finished)
        return 0;
    if (BufferStart < BufferEnd) {
        // What Read took in already.
        const size_t count = BufferEnd - BufferStart;
        WriteAll(fd, Block + BufferStart, count);
        BufferStart = BufferEnd = 0;
        written += count;
        if (progress && !progress(written))
            return written;
    }
    if (!ThroughBufferForTests.load() && SpliceInto(fd, written, progress))
        return written;
    CopyInto(fd, written, progress);
    return written;
}

bool InternetFile::SpliceInto(int fd, uint64_t& written, const std::function<bool(uint64_t)>& progress)
{
    SplicePipe pipe;
    if (!pipe.IsOpen())
        return false;
    const size_t piece = std::min(pipe.Capacity, ReceivePiece);
    while (!Finished) {
        long got = 0;
        try {
            got = Data.ReceiveIntoPipe(pipe.WriteEnd(), piece, Connection->Timeouts.Reply);
        } catch (const InternetException& error) {
            FailUnlessStopped(error);
            throw;
        }
        if (got < 0)
            return false;
        if (got == 0) {
            EndOfData();
            return true;
        }
        size_t inPipe = static_cast<size_t>(got);
        while (inPipe > 0) {
            ssize_t put = ::splice(pipe.ReadEnd(), nullptr, fd, nullptr, inPipe, SPLICE_F_MOVE);
            if (put > 0) {
                inPipe -= static_cast<size_t>(put);
                written += static_cast<uint64_t>(put);
                continue;
            }
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0 && (errno == EINVAL || errno == ENOSYS)) {
                // fd takes no splice: what the pipe holds goes through the
                // buffer, and so does the rest.
                while (inPipe > 0) {
                    ssize_t drained = ::read(pipe.ReadEnd(), Block, std::min(inPipe, BlockBytes));
                    if (drained < 0 && errno == EINTR)
                        continue;
                    if (drained <= 0)
                        throw LocalWriteError{drained < 0 ? errno : EIO};
                    WriteAll(fd, Block, static_cast<size_t>(drained));
                    inPipe -= static_cast<size_t>(drained);
                    written += static_cast<uint64_t>(drained);
                }
                return false;
            }
            throw LocalWriteError{put < 0 ? errno : EIO};
        }
        if (progress && !progress(written))
            return true;
    }
    return true;
}

void InternetFile::CopyInto(int fd, uint64_t& written, const std::function<bool(uint64_t)>& progress)
{
    while (!Finished) {
        const size_t got = ReceiveData(Block, BlockBytes);
        if (got == 0)
            return;
        WriteAll(fd, Block, got);
        written += got;
        if (progress && !progress(written))
            return;
    }
}

void InternetFile::Flush()
{
    if (BufferEnd == 0)
        return;
    try {
        Data.SendAll(Block, BufferEnd, Connection->Timeouts.Reply);
    } catch (const InternetException& error) {
        if (IsStop(error))
            throw;
        SendFailed(error);
    }
    BufferEnd = 0;
}

void InternetFile::Write(const void* buffer, size_t size)
{
    if (Access == FtpAccess::Read)
        throw InternetException(InternetError::InvalidParameter, "The file is open for reading.");
    if (Finished)
        throw InternetException(InternetError::ConnectionAborted, "The file is closed.");
    const char* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        size_t count = std::min(size, BlockBytes - BufferEnd);
        std::memcpy(Block + BufferEnd, bytes, count);
        BufferEnd += count;
        bytes += count;
        size -= count;
        if (BufferEnd == BlockBytes)
            Flush();
    }
}

void InternetFile::Close()
{
    if (Finished)
        return;
    if (Access == FtpAccess::Read) {
        // Given up before its end.
        Data.Close();
        Finished = true;
        Connection->AbandonTransfer();
        return;
    }
    Flush();
    Data.Close();
    Finished = true;
    Connection->FinishTransfer();
}

size_t InternetFile::CopyPiece(int fd, uint64_t offset, size_t count)
{
    size_t done = 0;
    while (done < count) {
        size_t want = std::min(count - done, BlockBytes);
        ssize_t got = ::pread(fd, Block, want, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw LocalReadError{errno};
        if (got == 0)
            break;
        try {
            Data.SendAll(Block, static_cast<size_t>(got), Connection->Timeouts.Reply);
        } catch (const InternetException& error) {
            if (IsStop(error))
                throw;
            SendFailed(error);
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

uint64_t InternetFile::SendFrom(int fd, uint64_t offset, uint64_t length, const std::function<bool(uint64_t)>& progress)
{
    if (Access == FtpAccess::Read)
        throw InternetException(InternetError::InvalidParameter, "The file is open for reading.");
    if (Finished)
        throw InternetException(InternetError::ConnectionAborted, "The file is closed.");
    Flush();
    SigpipeHeldBack quiet;
    uint64_t sent = 0;
    // Through the buffer to a server on this machine, or when sendfile does
    // not take fd.
    bool copying = SendsCopies;
    while (sent < length) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(length - sent, SendPiece));
        size_t moved = 0;
        if (copying) {
            moved = CopyPiece(fd, offset + sent, piece);
        } else {
            off_t at = static_cast<off_t>(offset + sent);
            while (moved < piece) {
                ssize_t got = ::sendfile(Data.Descriptor(), fd, &at, piece - moved);
                if (got > 0) {
                    moved += static_cast<size_t>(got);
                    continue;
                }
                if (got == 0)
                    break; // fd ends here
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    if (!WaitFor(Data.Descriptor(), POLLOUT, Connection->Timeouts.Reply)) {
                        Fail();
                        throw InternetException(InternetError::Timeout,
                                                "The operation timed out: the server took no data for a while.");
                    }
                    continue;
                }
                if ((errno == EINVAL || errno == ENOSYS) && moved == 0) {
                    copying = true;
                    break;
                }
                if (errno == EIO || errno == EOVERFLOW || errno == EINVAL || errno == EBADF)
                    throw LocalReadError{errno};
                int error = errno;
                SendFailed(InternetException(InternetError::ConnectionAborted,
                                             std::string("The connection with the server was terminated abnormally (") +
                                                 std::strerror(error) + ")."));
            }
            if (copying && moved == 0)
                continue;
        }
        sent += moved;
        if (moved == 0)
            break;
        if (progress && !progress(sent))
            break;
        if (moved < piece)
            break; // fd ended within the piece
    }
    return sent;
}
