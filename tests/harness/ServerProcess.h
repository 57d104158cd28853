#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A test server run as a child process in a process group of its own. The
// program prints "PORT <n>" on its standard output once it has chosen its
// port; the constructor waits for that line and for the port to accept
// connections (30 s at most, else std::runtime_error; at once when the
// program ends first). Kill and the
// destructor end exactly that process group, by its id, and reap it; should
// the test process die first, the server gets SIGKILL too (so make servers
// on a thread that outlives them, such as the test's own).
class ServerProcess {
public:
    // argv[0] is the program's full path; stderr goes to logPath.
    ServerProcess(const std::vector<std::string>& argv, const std::string& logPath);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    uint16_t Port() const { return ListeningPort; }
    pid_t Pid() const { return Child; }
    // SIGKILL to the group (the server and any session processes it forked).
    void Kill();
    bool Running() const { return Child > 0; }

private:
    pid_t Child = -1;
    uint16_t ListeningPort = 0;
};

// A port for a test server to listen on, drawn from outside the range the
// system hands out by itself (bind to port 0, outgoing connections). Tests
// listen for active-mode data connections on such ports by the hundred: a
// connection meant for a server (the start's probe, a test's own) must never
// land in one of them, where it would pass for a data connection.
uint16_t TestServerPort();

// A port on 127.0.0.1 that nothing listens on (for "connection refused"),
// outside the system's own range, so that no listener takes it meanwhile.
uint16_t ClosedPort();

// A server that accepts connections and never says a word (a hung console).
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    uint16_t Port() const { return ListeningPort; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(ListeningPort); }
    // Whether a client has connected (and waits in the backlog); takes it.
    bool TakeConnection();

private:
    int Fd = -1;
    uint16_t ListeningPort = 0;
};

// A port on 127.0.0.1 whose connections go nowhere: it listens with a full
// backlog, so the system drops every connection attempt unanswered, as a
// firewall that drops packets does. A connect to it hangs until its own
// time-out.
class UnreachablePort {
public:
    UnreachablePort();
    ~UnreachablePort();
    UnreachablePort(const UnreachablePort&) = delete;
    UnreachablePort& operator=(const UnreachablePort&) = delete;

    uint16_t Port() const { return ListeningPort; }

private:
    int Fd = -1;
    int Filler = -1;
    uint16_t ListeningPort = 0;
};
