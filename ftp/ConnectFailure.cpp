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

ConnectFailureKind KindOf(const InternetException& error)
{
    switch (error.GetError()) {
    case InternetError::CannotConnect:
        return WasRefused(error) ? ConnectFailureKind::Refused : ConnectFailureKind::NoAnswer;
    case InternetError::Timeout:
        return ConnectFailureKind::NoAnswer;
    case InternetError::IncorrectPassword:
        return ConnectFailureKind::LoginRefused;
    case InternetError::NameNotResolved:
        return ConnectFailureKind::NameNotFound;
    default:
        return ConnectFailureKind::Other;
    }
}

} // namespace

ConnectFailure DescribeConnectFailure(const InternetException& error, const std::string& address,
                                      const std::string& user)
{
    return ConnectFailure{KindOf(error), address, PortOf(address), user, error.GetErrorMessage()};
}
