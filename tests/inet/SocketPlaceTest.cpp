// Where the other end of a socket is: what decides whether an upload is
// copied (a server on this machine) or sent by reference (one elsewhere).

#include "platform/inet/Socket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

// Turns numeric address text into a socket address, trying IPv4 and then IPv6; the loopback test
// classifies the result directly, and the peer test binds a listener to it. Both views lie over
// the same Storage, so just one of them is filled in. Text that is neither kind, such as a host
// name, sets no Length.
SocketAddress AddressOf(const std::string& host, uint16_t port = 0)
{
    SocketAddress address;
    auto& v4 = reinterpret_cast<sockaddr_in&>(address.Storage);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address.Storage);
    if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        address.Length = sizeof v4;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        address.Length = sizeof v6;
    }
    return address;
}

TEST(SocketPlace, LoopbackAddresses)
{
    struct Case {
        const char* Host;
        bool Loopback;
    };
    // The whole IPv4 range starting with 127 counts as loopback, also when mapped into IPv6. The
    // false rows include near misses, such as a 127 in the last place instead of the first.
    for (const Case& c : {Case{"127.0.0.1", true}, Case{"127.255.3.9", true}, Case{"::1", true},
                          Case{"::ffff:127.0.0.1", true}, Case{"128.0.0.1", false}, Case{"10.0.0.127", false},
                          Case{"192.168.1.20", false}, Case{"::2", false}, Case{"::ffff:10.0.0.1", false},
                          Case{"fe80::1", false}}) {
        SocketAddress address = AddressOf(c.Host);
        // A zero length means the row's text was not parsed, which would make the check below
        // meaningless.
        ASSERT_NE(address.Length, 0u) << c.Host;
        EXPECT_EQ(address.IsLoopback(), c.Loopback) << c.Host;
    }
}

// This machine's first address that is not a loopback one, if it has any.
std::optional<std::string> OwnOtherAddress()
{
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* entry = all; entry != nullptr && !found; entry = entry->ifa_next) {
        // getifaddrs can list an interface without an address, so the null check has to come
        // before the family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        if (std::string(text).rfind("127.", 0) != 0)
            found = text;
    }
    freeifaddrs(all);
    return found;
}

// A connection to a listener on host: the accepted end's view of its peer.
std::optional<bool> PeerIsThisMachineOver(const std::string& host)
{
    // Port 0 lets the system pick a free port at bind, so LocalOf must be asked afterwards for the
    // address to connect to.
    SocketAddress at = AddressOf(host);
    Socket listening(::socket(at.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::bind(listening.Descriptor(), reinterpret_cast<sockaddr*>(&at.Storage), at.Length) != 0 ||
        ::listen(listening.Descriptor(), 1) != 0)
        return std::nullopt; // no such address here (IPv6 off, say)
    // The system completes the connection in the listen queue, so one thread can connect first and
    // accept afterwards.
    Socket client = Socket::Connect(SocketAddress::LocalOf(listening.Descriptor()), std::chrono::seconds(5));
    Socket accepted(::accept(listening.Descriptor(), nullptr, nullptr));
    EXPECT_TRUE(client.PeerIsThisMachine()) << host;
    return accepted.PeerIsThisMachine();
}

TEST(SocketPlace, APeerOnThisMachine)
{
    std::vector<std::string> hosts = {"127.0.0.1", "127.0.0.2", "::1"};
    // An own address outside the loopback range shows that a peer can be on this machine without
    // IsLoopback being true for it.
    if (std::optional<std::string> own = OwnOtherAddress())
        hosts.push_back(*own);
    // Hosts that cannot be bound are skipped; the count keeps the test from passing with none
    // tried.
    int tried = 0;
    for (const std::string& host : hosts) {
        std::optional<bool> here = PeerIsThisMachineOver(host);
        if (!here)
            continue;
        ++tried;
        EXPECT_TRUE(*here) << host;
    }
    EXPECT_GE(tried, 1);
    EXPECT_FALSE(Socket().PeerIsThisMachine()) << "no socket";
}

} // namespace
