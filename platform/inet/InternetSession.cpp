/*
 * Turns a server text and credentials into a logged-in connection, doing the checks that need no
 * network first.
 */
#include "platform/inet/InternetSession.h"

#include "platform/inet/HostAddress.h"
#include "platform/inet/InternetException.h"

std::unique_ptr<FtpConnection> InternetSession::GetFtpConnection(const std::string& server, const std::string& user,
                                                                 const std::string& password, uint16_t port)
{
    CheckCommandArgument(user);
    CheckCommandArgument(password);
    auto address = ParseHostAddress(server);
    if (!address)
        throw InternetException(InternetError::NameNotResolved, "The server name or address is not valid: " + server);
    if (port != 0)
        address->Port = port;

    // One snapshot serves both the connect and the connection, so a Set in between cannot give
    // them different values.
    InternetTimeouts timeouts = InternetTimeouts::Get();
    Socket control = Socket::Connect(address->Host, address->Port, timeouts.Connect);
    std::unique_ptr<FtpConnection> connection(new FtpConnection(std::move(control), timeouts));
    // If this throws, the unique_ptr destroys the connection.
    connection->LogIn(user, password);
    return connection;
}
