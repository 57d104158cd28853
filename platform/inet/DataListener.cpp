#include "platform/inet/DataListener.h"

#include "platform/inet/InternetException.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

DataListener::DataListener(const SocketAddress& local)
{
    SocketAddress address = local;
    if (address.Family() == AF_INET)
        reinterpret_cast<sockaddr_in&>(address.Storage).sin_port = 0;
    else if (address.Family() == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(address.Storage).sin6_port = 0;
    Listening = Socket(::socket(address.Family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!Listening.IsOpen() || ::bind(Listening.Descriptor(), reinterpret_cast<sockaddr*>(&address.Storage), address.Length) != 0 ||
        ::listen(Listening.Descriptor(), 8) != 0)
        throw InternetException(InternetError::CannotConnect,
                                std::string("A data connection could not be prepared (") + std::strerror(errno) + ").");
    Listening.UseLargeBuffers();
    Bound = SocketAddress::LocalOf(Listening.Descriptor());
}

std::string DataListener::EprtArgument() const
{
    std::string family = Bound.Family() == AF_INET6 ? "2" : "1";
    return "|" + family + "|" + Bound.HostText() + "|" + std::to_string(Bound.Port()) + "|";
}

std::string DataListener::PortArgument() const
{
    if (Bound.Family() != AF_INET)
        return std::string();
    std::string host = Bound.HostText();
    for (char& c : host)
        if (c == '.')
            c = ',';
    unsigned port = Bound.Port();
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
