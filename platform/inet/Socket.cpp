#include "platform/inet/Socket.h"

#include "platform/inet/InternetException.h"
#include "platform/inet/StopWaits.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Whether data have arrived on fd that a wait woken by SO_RCVLOWAT did not
// wake for.
bool BytesWaiting(int fd)
{
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

std::string ErrorText(int error)
{
    char buffer[256];
    // GNU strerror_r returns the text it chose.
    return std::string(strerror_r(error, buffer, sizeof buffer));
}

std::string SecondsText(std::chrono::milliseconds timeout)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", timeout.count() / 1000.0);
    return text;
}

[[noreturn]] void ThrowTimeout(std::chrono::milliseconds timeout)
{
    throw InternetException(InternetError::Timeout,
                            "The operation timed out: the server did not answer within " + SecondsText(timeout) + " s.");
}

[[noreturn]] void ThrowAborted(int error)
{
    std::string text = "The connection with the server was terminated abnormally";
    if (error != 0)
        text += " (" + ErrorText(error) + ")";
    throw InternetException(InternetError::ConnectionAborted, text + ".");
}

// Gives the raw address in network order and its length, so that callers can compare hosts without
// regard to port or family. The pointer leads into storage and lives no longer than it does. A
// family other than these two gives null and length 0.
const unsigned char* AddressBytes(const sockaddr_storage& storage, size_t& length)
{
    if (storage.ss_family == AF_INET) {
        length = 4;
        return reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in&>(storage).sin_addr);
    }
    if (storage.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            length = 4;
            return reinterpret_cast<const unsigned char*>(&v6) + 12;
        }
        length = 16;
        return reinterpret_cast<const unsigned char*>(&v6);
    }
    length = 0;
    return nullptr;
}

// One connection attempt after another until one succeeds.
struct ConnectAttempt {
    Socket Result;
    int LastError = 0;
    bool TimedOut = false;
    void Try(const sockaddr* address, socklen_t length, std::chrono::milliseconds timeout);
    Socket Finish(const std::string& where, std::chrono::milliseconds timeout);
};

// Leaves Result untouched on failure, and candidate closes its descriptor on each early return.
// The timeout is for this address alone, so a host with three silent addresses can take three
// times as long.
void ConnectAttempt::Try(const sockaddr* address, socklen_t length, std::chrono::milliseconds timeout)
{
    Socket candidate(::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!candidate.IsOpen()) {
        LastError = errno;
        return;
    }
    if (::connect(candidate.Descriptor(), address, length) != 0) {
        if (errno != EINPROGRESS) {
            // Copied here because closing candidate on return may change errno.
            LastError = errno;
            return;
        }
        if (!WaitFor(candidate.Descriptor(), POLLOUT, timeout)) {
            TimedOut = true;
            return;
        }
        // Being writable only means that the attempt is over; SO_ERROR tells how it went, 0 for
        // connected or, for example, ECONNREFUSED.
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(candidate.Descriptor(), SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) {
            LastError = error;
            return;
        }
    }
    Result = std::move(candidate);
}

Socket ConnectAttempt::Finish(const std::string& where, std::chrono::milliseconds timeout)
{
    if (!Result.IsOpen()) {
        // An error outweighs a timeout: with one address silent and another refusing, the caller
        // gets CannotConnect with the text of the refusal.
        if (TimedOut && LastError == 0)
            throw InternetException(InternetError::Timeout,
                                    "The operation timed out: no connection to " + where + " within " + SecondsText(timeout) + " s.");
        throw InternetException(InternetError::CannotConnect,
                                "A connection with the server could not be established: " + where + " (" + ErrorText(LastError) + ").");
    }
    int one = 1;
    setsockopt(Result.Descriptor(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return std::move(Result);
}

} // namespace

uint16_t SocketAddress::Port() const
{
    if (Family() == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(Storage).sin_port);
    if (Family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(Storage).sin6_port);
    return 0;
}

std::string SocketAddress::HostText() const
{
    char text[INET6_ADDRSTRLEN] = "";
    if (Family() == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(Storage).sin_addr, text, sizeof text);
    else if (Family() == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(Storage).sin6_addr, text, sizeof text);
    return text;
}

bool SocketAddress::SameHost(const SocketAddress& other) const
{
    size_t length = 0, otherLength = 0;
    const unsigned char* bytes = AddressBytes(Storage, length);
    const unsigned char* otherBytes = AddressBytes(other.Storage, otherLength);
    // Equal lengths with a non-null first pointer imply that the second is non-null too, so memcmp
    // gets two valid ranges. Two addresses of unknown family are not the same host.
    return bytes != nullptr && length == otherLength && std::memcmp(bytes, otherBytes, length) == 0;
}

bool SocketAddress::IsLoopback() const
{
    size_t length = 0;
    const unsigned char* bytes = AddressBytes(Storage, length);
    if (length == 4)
        return bytes[0] == 127;
    static const unsigned char v6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return length == 16 && std::memcmp(bytes, v6Loopback, 16) == 0;
}

SocketAddress SocketAddress::LocalOf(int fd)
{
    SocketAddress address;
    address.Length = sizeof address.Storage;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address.Storage), &address.Length) != 0)
        address.Length = 0;
    return address;
}

SocketAddress SocketAddress::PeerOf(int fd)
{
    SocketAddress address;
    address.Length = sizeof address.Storage;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address.Storage), &address.Length) != 0)
        address.Length = 0;
    return address;
}

bool WaitFor(int fd, short events, std::chrono::milliseconds timeout)
{
    pollfd entry{fd, events, 0};
    // A failed poll lets the following call report the error.
    return PollOrStop(&entry, 1, timeout) != 0;
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        Close();
        Fd = other.Fd;
        other.Fd = -1;
    }
    return *this;
}

void Socket::Close()
{
    if (Fd >= 0) {
        ::close(Fd);
        // Makes a second Close, or the destructor after it, do nothing instead of closing a number
        // the system may have given out again.
        Fd = -1;
    }
}

void Socket::Reset()
{
    if (Fd < 0)
        return;
    // No linger: what is queued is dropped and the peer gets a reset.
    linger abort{1, 0};
    setsockopt(Fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close();
}

Socket Socket::Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0 || found == nullptr) {
        // AI_ADDRCONFIG hides loopback addresses on a machine without other
        // interfaces; ask once more without it.
        hints.ai_flags = 0;
        status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    }
    if (status != 0 || found == nullptr)
        throw InternetException(InternetError::NameNotResolved,
                                "The server name or address could not be resolved: " + host + " (" + gai_strerror(status) + ").");

    // Freed also when a stop ends an attempt.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, freeaddrinfo);
    ConnectAttempt attempt;
    for (addrinfo* entry = found; entry != nullptr && !attempt.Result.IsOpen(); entry = entry->ai_next)
        attempt.Try(entry->ai_addr, entry->ai_addrlen, timeout);
    return attempt.Finish(host + " port " + service, timeout);
}

Socket Socket::Connect(const SocketAddress& address, std::chrono::milliseconds timeout)
{
    ConnectAttempt attempt;
    attempt.Try(reinterpret_cast<const sockaddr*>(&address.Storage), address.Length, timeout);
    return attempt.Finish(address.HostText() + " port " + std::to_string(address.Port()), timeout);
}

// The timeout limits each wait for room, not the whole transfer, so a slow peer that keeps taking
// data does not run into it. When this throws, part of the data may already have been sent.
void Socket::SendAll(const void* data, size_t size, std::chrono::milliseconds timeout)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that
        // could end the process.
        ssize_t sent = ::send(Fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes += sent;
            size -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(Fd, POLLOUT, timeout))
                ThrowTimeout(timeout);
            continue;
        }
        ThrowAborted(sent < 0 ? errno : 0);
    }
}

size_t Socket::ReceiveSome(void* data, size_t size, std::chrono::milliseconds timeout)
{
    for (;;) {
        ssize_t got = ::recv(Fd, data, size, MSG_DONTWAIT);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(Fd, POLLIN, timeout) && !BytesWaiting(Fd))
                ThrowTimeout(timeout);
            continue;
        }
        ThrowAborted(errno);
    }
}

long Socket::ReceiveIntoPipe(int pipeFd, size_t size, std::chrono::milliseconds timeout)
{
    for (;;) {
        // Waited for first: the socket itself blocks, and splice waits on it
        // without a time limit once it has moved nothing.
        if (!WaitFor(Fd, POLLIN, timeout) && !BytesWaiting(Fd))
            ThrowTimeout(timeout);
        ssize_t got = ::splice(Fd, nullptr, pipeFd, nullptr, size, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        if (errno == EINVAL || errno == ENOSYS)
            return -1;
        ThrowAborted(errno);
    }
}

void Socket::WakeForBytes(int bytes)
{
    if (Fd >= 0)
        setsockopt(Fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

void Socket::LimitUnsentBytes(int bytes)
{
    if (Fd >= 0)
        setsockopt(Fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes);
}

bool Socket::PeerIsThisMachine() const
{
    if (Fd < 0)
        return false;
    SocketAddress peer = SocketAddress::PeerOf(Fd);
    if (peer.Length == 0)
        return false;
    // A connection to this machine's own outside address normally has that address at both ends,
    // though it is no loopback address.
    return peer.IsLoopback() || peer.SameHost(SocketAddress::LocalOf(Fd));
}

void Socket::ShutdownSend()
{
    if (Fd >= 0)
        ::shutdown(Fd, SHUT_WR);
}

namespace {

// Reads the number at index skip, counted from 0: from "4096 16384 4194304" a skip of 2 gives
// 4194304. A file that cannot be opened or holds too few numbers gives -1.
long long FirstNumberAfter(const char* path, int skip)
{
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return -1;
    long long value = -1;
    for (int i = 0; i <= skip; ++i)
        if (std::fscanf(file, "%lld", &value) != 1)
            value = -1;
    std::fclose(file);
    return value;
}

// The send buffer to ask for, or 0 to leave it to the kernel. A fixed size
// turns the kernel's automatic sizing off, so it pays only where the system
// grants more than automatic sizing would reach (measured: uploads sent by
// reference over loopback ran 1.2-1.5 times longer with automatic sizing
// capped at 4 MiB than with a fixed 4 MiB, which the kernel doubles; the
// copied uploads that a server on this machine now gets, with their short
// unsent queue, ran the same either way). Where the system's limit is
// lower (as on many desktops), automatic sizing is left alone.
int ChosenSendBuffer()
{
    constexpr long long Wanted = 4 * 1024 * 1024;
    long long limit = FirstNumberAfter("/proc/sys/net/core/wmem_max", 0);
    long long automatic = FirstNumberAfter("/proc/sys/net/ipv4/tcp_wmem", 2);
    if (limit <= 0 || automatic <= 0)
        return 0;
    // Linux caps the requested size at the limit and then doubles it. With a limit of 212992,
    // 425984 is granted, which an automatic maximum of 4194304 beats, so the result is 0; with a
    // limit of 4194304, 8388608 wins and 4 MiB is asked for.
    long long granted = 2 * std::min(Wanted, limit);
    return granted > automatic ? static_cast<int>(Wanted) : 0;
}

} // namespace

void Socket::UseLargeBuffers()
{
    // The receive buffer is always the kernel's to size: it grows it as far
    // as the system allows (measured as fast as a fixed 4 MiB for downloads).
    static const int sendBuffer = ChosenSendBuffer();
    // The size was worked out on the first call and serves every later socket, so a changed system
    // limit counts only after a restart.
    if (sendBuffer > 0)
        setsockopt(Fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
}
