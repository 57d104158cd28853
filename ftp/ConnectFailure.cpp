#include "ftp/ConnectFailure.h"

#include <cerrno>
#include <cstring>

#include "platform/inet/InternetException.h"

namespace {

// The port that address names, else FTP's own.
std::string PortOf(const std::string& address)
{
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon + 1 == address.size())
        return "21";
    // A bare IPv6 address has colons of its own; with a port it is bracketed.
    const bool bracketed = !address.empty() && address.front() == '[';
    if (address.find(':') != colon && !(bracketed && colon > 0 && address[colon - 1] == ']'))
        return "21";
    const std::string port = address.substr(colon + 1);
    return port.find_first_not_of("0123456789") == std::string::npos ? port : "21";
}

// The library names the system's reason for a failed connect in its text;
// a refusal means a machine answered but no server listens on the port.
bool WasRefused(const InternetException& error)
{
    char buffer[256];
    const char* refused = strerror_r(ECONNREFUSED, buffer, sizeof buffer);
    return error.GetErrorMessage().find(refused) != std::string::npos;
}

} // namespace

std::string ConnectFailureMessage(const InternetException& error, const std::string& address, const std::string& user)
{
    std::string advice;
    switch (error.GetError()) {
    case InternetError::CannotConnect:
        if (WasRefused(error)) {
            advice = "The Xbox at " + address + " refused the connection: no FTP server listens on port " +
                     PortOf(address) + ". Check that the Xbox's FTP server is running, and the Xbox IP in Options -> Setup.";
            break;
        }
        [[fallthrough]];
    case InternetError::Timeout:
        advice = "The Xbox at " + address +
                 " did not answer. Check that it is switched on and on the network, and the Xbox IP in Options -> Setup.";
        break;
    case InternetError::IncorrectPassword:
        advice = "The Xbox at " + address + " refused the login as \"" + user +
                 "\". Check the Xbox Login Name and the Xbox Password in Options -> Setup.";
        break;
    case InternetError::NameNotResolved:
        advice = "The Xbox IP \"" + address + "\" is not an address that can be found. Check the Xbox IP in Options -> Setup.";
        break;
    default:
        return error.GetErrorMessage();
    }
    return advice + "\n\n" + error.GetErrorMessage();
}
