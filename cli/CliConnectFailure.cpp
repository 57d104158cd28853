/*
 * Words a failed connection as one line of text: each kind with a known cause gets its own
 * sentence naming the options or settings to check, and the rest fall back on the system's error
 * text.
 */
#include "cli/CliConnectFailure.h"

std::string CliConnectFailureText(const ConnectFailure& failure)
{
    const std::string& address = failure.Address;
    switch (failure.Kind) {
    case ConnectFailureKind::Refused:
        return address + " refused the connection: no FTP server listens on port " + failure.Port +
               " (is the Xbox's FTP server running? check --host or the Xbox IP of config.txt)";
    case ConnectFailureKind::NoAnswer:
        return address + " did not answer (is the Xbox on and on the network? check --host or the Xbox IP of "
                         "config.txt)";
    case ConnectFailureKind::LoginRefused:
        return address + " refused the login as \"" + failure.User +
               "\" (check --user and the password: QUAYLIFT_PASSWORD, --password-file or config.txt)";
    case ConnectFailureKind::NameNotFound:
        return "\"" + address + "\" is not an address that can be found (check --host or the Xbox IP of config.txt)";
    case ConnectFailureKind::Other:
        // Leaves the switch for the return below it, which also takes a kind that no case names,
        // so every path returns a text.
        break;
    }
    return "cannot connect to " + address + ": " + failure.SystemText;
}
