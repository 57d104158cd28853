#include "platform/inet/DataListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

SocketAddress Loopback(const char* host)
{
    SocketAddress address;
    auto& v4 = reinterpret_cast<sockaddr_in&>(address.Storage);
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, host, &v4.sin_addr);
    address.Length = sizeof v4;
    return address;
}

// A client socket from source to the listener.
int ConnectFrom(const char* source, const DataListener& listener)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    SocketAddress from = Loopback(source);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from.Storage), from.Length), 0);
    SocketAddress to = listener.Address();
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to.Storage), to.Length), 0);
    return fd;
}

TEST(DataListener, AcceptsOnlyTheServersAddress)
{
    DataListener listener(Loopback("127.0.0.1"));
    SocketAddress server = Loopback("127.0.0.1");
    int rogue = ConnectFrom("127.0.0.2", listener);
    EXPECT_FALSE(listener.AcceptFrom(server).IsOpen()) << "a connection from 127.0.0.2 was taken";
    // The rogue connection was dropped by us.
    char byte;
    EXPECT_EQ(::recv(rogue, &byte, 1, 0), 0);
    int genuine = ConnectFrom("127.0.0.1", listener);
    Socket accepted = listener.AcceptFrom(server);
    ASSERT_TRUE(accepted.IsOpen());
    EXPECT_EQ(SocketAddress::PeerOf(accepted.Descriptor()).Port(), SocketAddress::LocalOf(genuine).Port());
    ::close(rogue);
    ::close(genuine);
}

TEST(DataListener, AnnouncesItsAddress)
{
    DataListener listener(Loopback("127.0.0.1"));
    unsigned port = listener.Address().Port();
    EXPECT_EQ(listener.EprtArgument(), "|1|127.0.0.1|" + std::to_string(port) + "|");
    EXPECT_EQ(listener.PortArgument(), "127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256));
}

} // namespace
