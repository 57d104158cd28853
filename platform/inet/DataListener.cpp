#include "platform/inet/DataListener.h"

#include "platform/inet/DataListenerPorts.h"
#include "platform/inet/InternetException.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

std::mutex TestAnnouncementLock;
SocketAddress TestAnnouncement; // Length 0: none
std::atomic<bool> FailForTests{false};

[[noreturn]] void ThrowCannotListen(int error)
{
    throw InternetException(InternetError::CannotConnect,
                            std::string("A data connection could not be prepared (") + std::strerror(error) + ").");
}

} // namespace

void AnnounceDataAddressForTests(const std::string& host, uint16_t port)
{
    std::lock_guard<std::mutex> lock(TestAnnouncementLock);
    TestAnnouncement = SocketAddress();
    sockaddr_in address{};
    if (!host.empty() && ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1) {
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        std::memcpy(&TestAnnouncement.Storage, &address, sizeof address);
        TestAnnouncement.Length = sizeof address;
    }
}

void FailDataListenersForTests(bool fail)
{
    FailForTests.store(fail);
}

DataListener::DataListener(const SocketAddress& local) : DataListener(local, DataListenerPorts::ForThisProcess())
{
}

DataListener::DataListener(const SocketAddress& local, DataListenerPorts& ports)
{
    if (FailForTests.load())
        ThrowCannotListen(EADDRINUSE);
    // A port that is taken (EADDRINUSE), or that this user may not listen
    // on (EACCES), hands over to the next one; any other failure would be
    // the same on every port.
    for (int tries = std::min(ports.Range().Count(), MaximumPortTries); tries > 0; --tries) {
        const uint16_t port = ports.Next();
        if (port == 0)
            break;
        const int error = Listen(local, port);
        if (error == 0)
            return;
        if (error != EADDRINUSE && error != EACCES)
            ThrowCannotListen(error);
    }
    // Nothing of the range was free: the system's pick.
    if (const int error = Listen(local, 0); error != 0)
        ThrowCannotListen(error);
}

int DataListener::Listen(const SocketAddress& local, uint16_t port)
{
    SocketAddress address = local;
    if (address.Family() == AF_INET)
        reinterpret_cast<sockaddr_in&>(address.Storage).sin_port = htons(port);
    else if (address.Family() == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(address.Storage).sin6_port = htons(port);
    Socket listening(::socket(address.Family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listening.IsOpen())
        return errno;
    // Our own earlier data connections on this port, ended and waiting out
    // TIME_WAIT, do not keep it from being listened on again; a socket that
    // listens on it, or one of another program that did not ask the same,
    // still does. Not for the system's pick: with it the system searches
    // its ports in another order that finds a free one far more slowly
    // while many are in TIME_WAIT (measured: an Update of 4,000 games took
    // 46 s instead of 12-35 s).
    if (port != 0) {
        const int on = 1;
        ::setsockopt(listening.Descriptor(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (::bind(listening.Descriptor(), reinterpret_cast<sockaddr*>(&address.Storage), address.Length) != 0 ||
        ::listen(listening.Descriptor(), 8) != 0)
        return errno;
    Listening = std::move(listening);
    Listening.UseLargeBuffers();
    Bound = SocketAddress::LocalOf(Listening.Descriptor());
    return 0;
}

SocketAddress DataListener::Announced() const
{
    std::lock_guard<std::mutex> lock(TestAnnouncementLock);
    return TestAnnouncement.Length != 0 ? TestAnnouncement : Bound;
}

std::string DataListener::EprtArgument() const
{
    SocketAddress announced = Announced();
    std::string family = announced.Family() == AF_INET6 ? "2" : "1";
    return "|" + family + "|" + announced.HostText() + "|" + std::to_string(announced.Port()) + "|";
}

std::string DataListener::PortArgument() const
{
    SocketAddress announced = Announced();
    if (announced.Family() != AF_INET)
        return std::string();
    std::string host = announced.HostText();
    for (char& c : host)
        if (c == '.')
            c = ',';
    unsigned port = announced.Port();
    return host + "," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

Socket DataListener::AcceptFrom(const SocketAddress& server)
{
    for (;;) {
        SocketAddress from;
        from.Length = sizeof from.Storage;
        int fd = ::accept4(Listening.Descriptor(), reinterpret_cast<sockaddr*>(&from.Storage), &from.Length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return Socket();
        }
        Socket accepted(fd);
        if (from.SameHost(server))
            return accepted;
        // Someone else raced the server to our port: drop it and keep waiting.
        ++Refused;
        LastRefused = from;
    }
}
