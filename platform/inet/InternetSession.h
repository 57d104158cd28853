#pragma once

#include "platform/inet/FtpConnection.h"

#include <cstdint>
#include <memory>
#include <string>

// The FTP client's session: makes logged-in connections. It holds no
// connection itself; each one it hands out belongs to the caller.
class InternetSession {
public:
    explicit InternetSession(std::string agent = "quaylift") : Agent(std::move(agent)) {}

    // Connects to server and logs in, in active mode, within the time-outs
    // of InternetTimeouts. server is "host", "host:port", "[v6addr]" or
    // "[v6addr]:port"; port, when not 0, overrides any port in it (0: the
    // one in server, else 21). Throws InternetException: NameNotResolved,
    // CannotConnect, Timeout, IncorrectPassword, ExtendedError (the server
    // refused, with its reply), InvalidParameter (CR, LF or NUL in an
    // argument; nothing is sent then).
    std::unique_ptr<FtpConnection> GetFtpConnection(const std::string& server, const std::string& user,
                                                    const std::string& password, uint16_t port = 0);

    void Close() {}
    const std::string& GetAgent() const { return Agent; }

private:
    std::string Agent;
};
