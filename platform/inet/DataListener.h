#pragma once

#include "platform/inet/Socket.h"

#include <chrono>
#include <string>

// The listening end of an active-mode data connection, bound to the
// control connection's local address on a port the system picks.
class DataListener {
public:
    // Throws InternetException when no port can be opened.
    explicit DataListener(const SocketAddress& local);

    const SocketAddress& Address() const { return Bound; }
    int Descriptor() const { return Listening.Descriptor(); }

    // "|1|127.0.0.1|40000|" for EPRT; "127,0,0,1,156,64" for PORT (IPv4 only,
    // empty otherwise).
    std::string EprtArgument() const;
    std::string PortArgument() const;

    // Takes one waiting connection if it comes from server's address; a
    // connection from anywhere else is closed. An empty socket when none
    // from the server was waiting.
    Socket AcceptFrom(const SocketAddress& server);

    // How many connections from elsewhere AcceptFrom refused, and the last one's address.
    int RefusedPeers() const { return Refused; }
    const SocketAddress& LastRefusedPeer() const { return LastRefused; }

private:
    Socket Listening;
    SocketAddress Bound;
    int Refused = 0;
    SocketAddress LastRefused;
};
