/*
 * Runs a test server as a child process and provides loopback ports that are closed, silent or
 * unreachable. The constructor forks, reads the server's port from a pipe, then probes that port
 * until it accepts; a failure on the way kills the child and throws with the end of its log. Child
 * is above zero only while there is a process to signal and reap. The port classes keep their
 * sockets open for as long as the object lives, since the open socket is what gives the port its
 * behaviour.
 */
#include "tests/harness/ServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

bool PortAccepts(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// For a socket bound to port 0, this is how the port the system chose is learnt.
uint16_t BoundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// The port in the address stays 0, so the system picks a free one; BoundPort tells which.
int ListenOnLoopback()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0)
        throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
    return fd;
}

// Reads at most the last 4096 bytes: a log of 10000 bytes is read from offset 5904. A log that
// cannot be opened gives an empty string, so the caller's own error still gets out.
std::string ReadTail(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    off_t end = ::lseek(fd, 0, SEEK_END);
    off_t start = end > 4096 ? end - 4096 : 0;
    std::string text(static_cast<size_t>(end - start), '\0');
    ssize_t got = ::pread(fd, text.data(), text.size(), start);
    ::close(fd);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

} // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& argv, const std::string& logPath)
{
    if (argv.empty() || ::access(argv[0].c_str(), X_OK) != 0)
        throw std::runtime_error("test server program missing: " + (argv.empty() ? std::string("?") : argv[0]) +
                                 " (run tests/harness/install-deps.sh)");
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the server; the copy that dup2 makes
    // on standard output does not inherit the flag and survives the exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Built before the fork, because the child of a threaded process may only make
    // async-signal-safe calls until it execs, and allocating is not one. The pointers borrow from
    // argv, and execv needs the closing null.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t parent = ::getpid();
    Child = ::fork();
    if (Child < 0)
        throw std::runtime_error("fork failed");
    if (Child == 0) {
        ::setpgid(0, 0);
        // A test that crashes takes its server with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before the prctl took effect, no death signal would come; a changed
        // parent id reveals that case.
        if (::getppid() != parent)
            ::_exit(125);
        // The test's current folder may be a temporary one that goes away.
        if (::chdir("/") != 0)
            ::_exit(126);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        // Opened after the change to "/", so logPath has to be absolute to name the same file here
        // and in ReadTail.
        int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0)
            ::dup2(log, STDERR_FILENO);
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::setpgid(Child, Child); // either side may win the race; both set the same group
    ::close(pipeFds[1]);

    // "PORT <n>\n". A server that ends before it accepts (its port was
    // taken, say) fails the start at once rather than at the deadline.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reaps the child if it has ended. Child is then cleared, so that Kill cannot signal a process
    // that was later given the same id.
    auto ended = [this] {
        int status = 0;
        if (::waitpid(Child, &status, WNOHANG) != Child)
            return false;
        Child = -1;
        return true;
    };
    // The line may arrive in pieces. Each poll waits 100 ms at most, so the deadline is checked
    // even when the server prints nothing.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{pipeFds[0], POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        char buffer[128];
        ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        // End of file comes once no write end is left open, which is why the parent closed its own
        // copy before this loop.
        if (got <= 0)
            break;
        line.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeFds[0]);
    if (line.rfind("PORT ", 0) == 0)
        ListeningPort = static_cast<uint16_t>(std::stoi(line.substr(5)));
    // The child is checked before each probe, since another program's listener could answer on the
    // port of a server that has ended.
    while (ListeningPort != 0 && !ended() && !PortAccepts(ListeningPort) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ListeningPort == 0 || ended() || !PortAccepts(ListeningPort)) {
        // A constructor that throws gets no destructor call, so the child has to be ended here.
        // Doing it before reading the log also lets the tail include the server's last words.
        Kill();
        std::string log = ReadTail(logPath);
        throw std::runtime_error("test server did not start: " + argv[argv.size() > 1 ? 1 : 0] + " (" + line + ")\n" + log);
    }
}

ServerProcess::~ServerProcess()
{
    Kill();
}

void ServerProcess::Kill()
{
    // This guard matters: with Child at -1, the second kill below would signal every process the
    // user is allowed to signal.
    if (Child <= 0)
        return;
    ::kill(-Child, SIGKILL);
    ::kill(Child, SIGKILL);
    int status = 0;
    while (::waitpid(Child, &status, 0) < 0 && errno == EINTR) {
    }
    Child = -1;
}

uint16_t TestServerPort()
{
    // These values stand when the system's file cannot be opened. With them, ports 10000 to 32767
    // and 61000 to 65535 qualify; the loop relies on some port from 10000 up lying outside the
    // range.
    unsigned low = 32768, high = 60999;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range >> low >> high;
    // The generator is shared by all callers in the process, and drawing from it changes its
    // state, hence the lock.
    static std::mutex lock;
    static std::mt19937 random(std::random_device{}());
    std::lock_guard<std::mutex> guard(lock);
    for (;;) {
        const unsigned port = std::uniform_int_distribution<unsigned>(10000, 65535)(random);
        if (port < low || port > high)
            return static_cast<uint16_t>(port);
    }
}

uint16_t ClosedPort()
{
    for (;;) {
        const uint16_t port = TestServerPort();
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A successful bind shows that the port is free at this moment. The socket never listens
        // or connects, so closing it leaves nothing behind on the port.
        const bool free = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        if (free)
            return port;
    }
}

SilentServer::SilentServer()
{
    Fd = ListenOnLoopback();
    ListeningPort = BoundPort(Fd);
}

SilentServer::~SilentServer()
{
    if (Fd >= 0)
        ::close(Fd);
}

// Never waits: the poll has a zero time-out. The accepted socket is closed at once, so the client
// sees its connection end.
bool SilentServer::TakeConnection()
{
    pollfd entry{Fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    int client = ::accept(Fd, nullptr, nullptr);
    if (client >= 0)
        ::close(client);
    return client >= 0;
}

UnreachablePort::UnreachablePort()
{
    Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A backlog of 0 holds one connection; the one made here fills it.
    if (Fd < 0 || ::bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(Fd, 0) != 0)
        throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
    ListeningPort = BoundPort(Fd);
    address.sin_port = htons(ListeningPort);
    // The system completes this connection without an accept, and as nothing ever accepts from Fd,
    // it stays in the queue.
    Filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Filler < 0 || ::connect(Filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error(std::string("cannot fill the backlog: ") + std::strerror(errno));
}

UnreachablePort::~UnreachablePort()
{
    if (Filler >= 0)
        ::close(Filler);
    if (Fd >= 0)
        ::close(Fd);
}
