#pragma once

#include <string>

class InternetException;

// Why connecting to the Xbox failed, as facts for a front end to word: what
// happened, where, and the library's own text. Nothing here names a setting
// or a flag; the window and the command line each say what to check.
enum class ConnectFailureKind {
    Refused,       // a machine answered, but no server listens on the port
    NoAnswer,      // nothing answered (or the greeting never came) in time
    LoginRefused,  // the server refused the user name or the password
    NameNotFound,  // the host name cannot be resolved
    Other,         // anything else (the library's text says what)
};

struct ConnectFailure {
    ConnectFailureKind Kind = ConnectFailureKind::Other;
    std::string Address;     // the address as set ("host" or "host:port")
    std::string Port;        // the port it names, else "21"
    std::string User;        // the login name tried
    std::string SystemText;  // the library's text (the system's reason inside it)
};

// The failure an exception of the connection attempt stands for.
ConnectFailure DescribeConnectFailure(const InternetException& error, const std::string& address,
                                      const std::string& user);
