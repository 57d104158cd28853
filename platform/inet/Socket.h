#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// A socket address of either family, with the few views the FTP client needs.
struct SocketAddress {
    sockaddr_storage Storage{};
    socklen_t Length = 0;

    int Family() const { return Storage.ss_family; }
    uint16_t Port() const;
    // The numeric host, without port ("127.0.0.1", "::1").
    std::string HostText() const;
    // Same host (address bytes), whatever the ports; an IPv4-mapped IPv6
    // address equals its IPv4 address.
    bool SameHost(const SocketAddress& other) const;
    // 127.0.0.0/8, ::1, or an IPv4-mapped loopback address.
    bool IsLoopback() const;

    static SocketAddress LocalOf(int fd);
    static SocketAddress PeerOf(int fd);
};

// One TCP socket, closed when the object goes. Connecting, reads and writes
// wait at most the given time and throw InternetException: Timeout when it
// runs out, ConnectionAborted when the connection breaks, OperationCancelled
// when a stop of the thread's waits is requested (StopWaits.h).
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : Fd(fd) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : Fd(other.Fd) { other.Fd = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool IsOpen() const { return Fd >= 0; }
    int Descriptor() const { return Fd; }
    void Close();
    // Closes abortively: what is still queued is dropped and the peer's
    // reads fail at once (a reset), also when it stopped reading.
    void Reset();

    // Resolves host and connects, trying each address in turn. Throws
    // NameNotResolved, CannotConnect or Timeout.
    static Socket Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);
    // Connects to one address. Throws CannotConnect or Timeout.
    static Socket Connect(const SocketAddress& address, std::chrono::milliseconds timeout);

    // Writes all bytes.
    void SendAll(const void* data, size_t size, std::chrono::milliseconds timeout);
    // Reads what has arrived, at most size bytes; 0 when the peer has closed.
    size_t ReceiveSome(void* data, size_t size, std::chrono::milliseconds timeout);
    // As ReceiveSome, but moves the bytes into the empty pipe pipeFd without
    // copying them through this process (splice). -1 when the system cannot
    // move this socket's data that way; nothing has been moved then.
    long ReceiveIntoPipe(int pipeFd, size_t size, std::chrono::milliseconds timeout);
    // Ends the sending direction (the peer reads end of file).
    void ShutdownSend();

    // Kernel buffers for bulk data: the receive side sized by the kernel, the
    // send side fixed large only where that beats the kernel's own sizing.
    void UseLargeBuffers();
    // Keeps what is queued here but not sent yet to about bytes: a write
    // waits while more is waiting (TCP_NOTSENT_LOWAT). What the peer has
    // not yet acknowledged is not counted.
    void LimitUnsentBytes(int bytes);
    // A wait for data (ReceiveSome, ReceiveIntoPipe) wakes once about bytes
    // have arrived, or the peer has closed (SO_RCVLOWAT): fewer wake-ups on
    // a slow link. A wait that times out with fewer bytes there goes on with
    // those; only one during which nothing at all arrived is a time-out.
    void WakeForBytes(int bytes);
    // Whether the other end is on this machine: a loopback address, or this
    // end's own address.
    bool PeerIsThisMachine() const;

private:
    int Fd = -1;
};

// Waits until fd is ready for events (POLLIN/POLLOUT); false when the time
// ran out. Throws InternetException (OperationCancelled) when a stop of this
// thread's waits is requested (StopWaits.h).
bool WaitFor(int fd, short events, std::chrono::milliseconds timeout);
