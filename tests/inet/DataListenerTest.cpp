/*
 * Checks which port a data listener binds, whose connections it accepts and how it announces its
 * address. Most port tests first use HeldPorts to find a run of free ports, release the ones the
 * listener may have, and compare the bound port with the expected index in the run. Everything
 * happens on one thread over loopback, which works because the system completes a connection
 * before the listener accepts it.
 */
#include "platform/inet/DataListener.h"

#include "platform/inet/DataListenerPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>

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
    // Binding first fixes the source address that the listener will see. The caller owns the
    // returned descriptor.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from.Storage), from.Length), 0);
    SocketAddress to = listener.Address();
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to.Storage), to.Length), 0);
    return fd;
}

// A plain listening socket on 127.0.0.1:port (no SO_REUSEADDR), as another
// program would hold it; -1 when the port is taken.
int HoldPort(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    SocketAddress address = Loopback("127.0.0.1");
    reinterpret_cast<sockaddr_in&>(address.Storage).sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address.Storage), address.Length) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// count consecutive ports of 127.0.0.1 that were free, held until released.
// They are looked for below the system's ephemeral range, where nothing is
// handed out to port 0, from a start of this process's own (tests run in
// parallel).
class HeldPorts {
public:
    explicit HeldPorts(int count)
    {
        for (int attempt = 0; attempt < 200 && Held.empty(); ++attempt) {
            // The start lies between 20000 and 29999. Process 1234 begins at 20000 + 45658 % 10000
            // = 25658, and its next attempt begins at 25759.
            const auto first = static_cast<uint16_t>(20000 + (::getpid() * 37 + attempt * 101) % 10000);
            for (int i = 0; i < count; ++i) {
                const int fd = HoldPort(static_cast<uint16_t>(first + i));
                if (fd < 0)
                    break;
                Held[static_cast<uint16_t>(first + i)] = fd;
            }
            // Only a complete run is kept. After a partial one everything is closed and the map
            // cleared, which is also what lets the outer loop try again.
            if (static_cast<int>(Held.size()) == count) {
                Ports = PortRange{first, static_cast<uint16_t>(first + count - 1)};
            } else {
                for (auto& [port, fd] : Held)
                    ::close(fd);
                Held.clear();
            }
        }
        EXPECT_EQ(static_cast<int>(Held.size()), count) << "no free ports found";
    }
    ~HeldPorts()
    {
        for (auto& [port, fd] : Held)
            ::close(fd);
    }
    const PortRange& Range() const { return Ports; }
    uint16_t Port(int index) const { return static_cast<uint16_t>(Ports.First + index); }
    void Release(int index)
    {
        // A port already released is no longer in the map, so releasing it twice does nothing and
        // the destructor closes just what is left.
        auto found = Held.find(Port(index));
        if (found != Held.end()) {
            ::close(found->second);
            Held.erase(found);
        }
    }
    void ReleaseAll()
    {
        for (int i = 0; i < Ports.Count(); ++i)
            Release(i);
    }

private:
    PortRange Ports;
    std::map<uint16_t, int> Held;
};

TEST(DataListener, TakesThePortsOfItsRangeInTurn)
{
    HeldPorts held(3);
    held.ReleaseAll();
    DataListenerPorts ports(held.Range(), 0);
    // Held in an optional so that it can be destroyed before the others, which frees the first
    // port for the second round.
    std::optional<DataListener> first(std::in_place, Loopback("127.0.0.1"), ports);
    DataListener second(Loopback("127.0.0.1"), ports);
    DataListener third(Loopback("127.0.0.1"), ports);
    EXPECT_EQ(first->Address().Port(), held.Port(0));
    EXPECT_EQ(second.Address().Port(), held.Port(1));
    EXPECT_EQ(third.Address().Port(), held.Port(2));
    // Round again, to the first port once it is free.
    first.reset();
    EXPECT_EQ(DataListener(Loopback("127.0.0.1"), ports).Address().Port(), held.Port(0));
}

TEST(DataListener, PassesOverAPortThatIsTaken)
{
    HeldPorts held(3);
    // The middle port stays held, so the second listener has to pass from index 0 to index 2.
    held.Release(0);
    held.Release(2);
    DataListenerPorts ports(held.Range(), 0);
    DataListener first(Loopback("127.0.0.1"), ports);
    DataListener second(Loopback("127.0.0.1"), ports);
    EXPECT_EQ(first.Address().Port(), held.Port(0));
    EXPECT_EQ(second.Address().Port(), held.Port(2));
}

TEST(DataListener, ListensAgainOnAPortWhoseLastConnectionWaitsOutTimeWait)
{
    HeldPorts held(1);
    held.ReleaseAll();
    DataListenerPorts ports(held.Range(), 0);
    const SocketAddress server = Loopback("127.0.0.1");
    {
        // An upload's data connection: we close first, so our end of it
        // stays on the port in TIME_WAIT.
        DataListener listener(Loopback("127.0.0.1"), ports);
        ASSERT_EQ(listener.Address().Port(), held.Port(0));
        const int peer = ConnectFrom("127.0.0.1", listener);
        Socket accepted = listener.AcceptFrom(server);
        ASSERT_TRUE(accepted.IsOpen());
        accepted.Close();
        char byte;
        // A result of 0 shows that our close has reached the peer before the peer closes its own
        // end, which is the order that leaves TIME_WAIT on the listener's side.
        EXPECT_EQ(::recv(peer, &byte, 1, 0), 0);
        ::close(peer);
    }
    // A program that does not ask for its own ports again is kept off it.
    const int other = HoldPort(held.Port(0));
    EXPECT_LT(other, 0) << "nothing of the last connection is left on the port";
    if (other >= 0)
        ::close(other);
    DataListener again(Loopback("127.0.0.1"), ports);
    EXPECT_EQ(again.Address().Port(), held.Port(0));
}

TEST(DataListener, LetsTheSystemPickWhenNoPortOfTheRangeIsFree)
{
    HeldPorts held(2);
    DataListenerPorts ports(held.Range(), 0);
    // Both ports are still held here, so the listener has to fall back to a port that the system
    // picks.
    DataListener taken(Loopback("127.0.0.1"), ports);
    EXPECT_NE(taken.Address().Port(), 0);
    EXPECT_FALSE(held.Range().Holds(taken.Address().Port()));

    // Now the ports are free but all reserved, so it is the reservation alone that must send the
    // listener to the system's choice.
    DataListenerPorts reserved(held.Range(), 0, {held.Range()});
    held.ReleaseAll();
    DataListener none(Loopback("127.0.0.1"), reserved);
    EXPECT_NE(none.Address().Port(), 0);
    EXPECT_FALSE(held.Range().Holds(none.Address().Port()));
}

TEST(DataListener, ListensOnTheProcesssPortsByDefault)
{
    // No port source is passed, so the listener has to draw from the one shared by the process.
    DataListener listener(Loopback("127.0.0.1"));
    EXPECT_TRUE(DataListenerPorts::ForThisProcess().Range().Holds(listener.Address().Port()))
        << listener.Address().Port();
}

TEST(DataListener, AcceptsOnlyTheServersAddress)
{
    DataListener listener(Loopback("127.0.0.1"));
    SocketAddress server = Loopback("127.0.0.1");
    // The rogue connects first and so is first in the queue; AcceptFrom has to turn it away rather
    // than return it as the server's connection.
    int rogue = ConnectFrom("127.0.0.2", listener);
    EXPECT_FALSE(listener.AcceptFrom(server).IsOpen()) << "a connection from 127.0.0.2 was taken";
    // The rogue connection was dropped by us.
    char byte;
    // Reading end of file shows that the listener closed the rogue connection and did not just
    // leave it waiting.
    EXPECT_EQ(::recv(rogue, &byte, 1, 0), 0);
    int genuine = ConnectFrom("127.0.0.1", listener);
    Socket accepted = listener.AcceptFrom(server);
    ASSERT_TRUE(accepted.IsOpen());
    // Matching the port at both ends proves that the accepted socket is the genuine client's
    // connection.
    EXPECT_EQ(SocketAddress::PeerOf(accepted.Descriptor()).Port(), SocketAddress::LocalOf(genuine).Port());
    ::close(rogue);
    ::close(genuine);
}

TEST(DataListener, AnnouncesItsAddress)
{
    DataListener listener(Loopback("127.0.0.1"));
    unsigned port = listener.Address().Port();
    EXPECT_EQ(listener.EprtArgument(), "|1|127.0.0.1|" + std::to_string(port) + "|");
    // PORT carries the port as two decimal bytes, high one first: 61000 becomes 238,72, as 238 *
    // 256 + 72 = 61000. EPRT gives it as one number, after a 1 that stands for IPv4.
    EXPECT_EQ(listener.PortArgument(), "127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256));
}

} // namespace
