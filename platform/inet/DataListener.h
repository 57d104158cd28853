#pragma once

#include "platform/inet/Socket.h"

#include <chrono>
#include <string>

class DataListenerPorts;

// The listening end of an active-mode data connection, bound to the
// control connection's local address on the next free port of the
// process's listening ports (DataListenerPorts). A port that something
// else holds is passed over; when none of MaximumPortTries ports in turn
// is free, the system picks one.
class DataListener {
public:
    static constexpr int MaximumPortTries = 64;

    // Throws InternetException when no port can be opened at all.
    explicit DataListener(const SocketAddress& local);
    // The same with the ports taken from ports.
    DataListener(const SocketAddress& local, DataListenerPorts& ports);

    const SocketAddress& Address() const { return Bound; }
    int Descriptor() const { return Listening.Descriptor(); }

    // "|1|127.0.0.1|40000|" for EPRT; "127,0,0,1,156,64" for PORT (IPv4 only,
    // empty otherwise). The address announced is the bound one, unless a
    // test has set another with AnnounceDataAddressForTests.
    std::string EprtArgument() const;
    std::string PortArgument() const;

    // Takes one waiting connection if it comes from server's address; a
    // connection from anywhere else is closed. An empty socket when none
    // from the server was waiting.
    Socket AcceptFrom(const SocketAddress& server);

    // How many connections from elsewhere AcceptFrom refused, and the last one's address.
    int RefusedPeers() const { return Refused; }
    const SocketAddress& LastRefusedPeer() const { return LastRefused; }
    // Stops listening: a connection still on its way is refused.
    void Close() { Listening.Close(); }

private:
    // Binds and listens on port of local's address: 0, or the error (errno).
    int Listen(const SocketAddress& local, uint16_t port);
    SocketAddress Announced() const;

    Socket Listening;
    SocketAddress Bound;
    int Refused = 0;
    SocketAddress LastRefused;
};

// Tests only, process-wide: every DataListener made from now on announces
// host (numeric IPv4) and port instead of its own address, so that the
// server's data connection goes somewhere the client never listens. An
// empty host puts the real address back.
void AnnounceDataAddressForTests(const std::string& host, uint16_t port);

// Tests only, process-wide: while set, every DataListener made fails as it
// does when no port is free to listen on.
void FailDataListenersForTests(bool fail);
