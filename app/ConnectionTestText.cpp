/*
 * Runs one connection test from start to end with its own client and turns each outcome into text
 * for the user. The steps go from address to login to folder listing, and the first that cannot go
 * on decides the answer. An InternetException thrown on the way is reported as a stopped test.
 */
#include "app/ConnectionTestText.h"

#include "app/ConnectFailureText.h"
#include "copyjob/XboxGames.h"
#include "ftp/XboxFtp.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/StopWaits.h"

namespace {

std::string GamesText(size_t count)
{
    return count == 1 ? "1 game" : std::to_string(count) + " games";
}

} // namespace

std::string TestXboxConnection(const ConnectionSettings& settings, std::stop_token stop)
{
    if (settings.Address.empty())
        return "Type the Xbox IP first.";
    XboxEndpoint endpoint;
    endpoint.Address = settings.Address;
    endpoint.User = settings.User;
    endpoint.Password = settings.Password;
    endpoint.XboxDirectory = settings.XboxDirectory;
    XboxFtp ftp(endpoint);
    try {
        // Declared ahead of Connect, in the scope of the whole try block, so it is still in place
        // during the listing.
        StopWaitsOn waits(stop);
        if (!ftp.Connect()) {
            if (!ftp.LastConnectFailure())
                return "Could not connect to the Xbox at " + settings.Address + ".";
            // The advice alone: the library's text would not fit.
            const std::string message = ConnectFailureMessage(*ftp.LastConnectFailure());
            // Without an empty line find gives npos, and substr then keeps the whole text, as for
            // a failure of kind Other.
            return message.substr(0, message.find("\n\n"));
        }
        const std::string loggedIn = "Logged in to the Xbox at " + settings.Address + " as \"" + settings.User + "\"";
        if (settings.XboxDirectory.empty()) {
            ftp.Disconnect();
            return loggedIn + ". Type the Xbox Directory to list its games.";
        }
        const XboxGameNames listing = ListXboxGameNames(ftp);
        ftp.Disconnect();
        // Tested before Listed, so that a missing folder gets the advice about the setting.
        if (listing.FolderMissing)
            return loggedIn + ", but it has no folder " + settings.XboxDirectory + ". Check the Xbox Directory.";
        if (!listing.Listed)
            return loggedIn + ", but its folder " + settings.XboxDirectory + " could not be listed: " + listing.Failure +
                   ".";
        return loggedIn + ": " + settings.XboxDirectory + " holds " + GamesText(listing.Names.size()) + ".";
    } catch (const InternetException&) {
        return "The test was stopped.";
    }
}
