#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A range of TCP ports, both ends included.
struct PortRange {
    uint16_t First = 0;
    uint16_t Last = 0;

    int Count() const { return Last >= First ? Last - First + 1 : 0; }
    bool Holds(uint16_t port) const { return port >= First && port <= Last; }
    bool operator==(const PortRange& other) const = default;
};

// The ports that active-mode data connections listen on, handed out in
// turn. Letting the system pick a port (binding port 0) searches its
// ephemeral range for one that nothing holds, and every data connection
// that ended a minute ago still holds one there in TIME_WAIT: with some
// thousands of them each pick takes milliseconds, and with tens of
// thousands there is none left. Taking the ports of a range of our own in
// turn costs one bind, and our own ports in TIME_WAIT can be bound again
// (SO_REUSEADDR) since a new connection has another peer port.
class DataListenerPorts {
public:
    // Starts at start (folded into the range); reserved ports are never handed out.
    DataListenerPorts(PortRange range, uint16_t start, std::vector<PortRange> reserved = {});

    // The next port of the range that is not reserved; 0 when every port is.
    // Safe from several threads.
    uint16_t Next();

    const PortRange& Range() const { return Ports; }

    // The process's ports: the range ListeningRangeBeside gives for the
    // system's ephemeral range, less the system's reserved ports, from a
    // start that differs from process to process.
    static DataListenerPorts& ForThisProcess();

private:
    bool IsReserved(uint16_t port) const;

    PortRange Ports;
    std::vector<PortRange> Reserved;
    std::atomic<uint32_t> Turn;
};

// Where to listen, given the system's ephemeral range (the ports it hands
// out for outgoing connections and to port 0, the server's connections to
// us included): the ports above it when there are at least
// MinimumListeningPorts of them, otherwise the ephemeral range itself. The
// ports below it are left to services.
constexpr int MinimumListeningPorts = 256;
PortRange ListeningRangeBeside(PortRange ephemeral);

// The system's ephemeral range from the text of
// /proc/sys/net/ipv4/ip_local_port_range ("32768\t60999"); empty unless it
// holds two ports in order.
std::optional<PortRange> ParseEphemeralRange(const std::string& text);
// The reserved ports from the text of /proc/sys/net/ipv4/ip_local_reserved_ports
// ("8080,48270-48279"); what is not a port or a range of ports in order is left out.
std::vector<PortRange> ParseReservedPorts(const std::string& text);
