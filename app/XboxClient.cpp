/*
 * Builds clients from the current values of theConfig and starts a game over a client's existing
 * connection.
 */
#include "app/XboxClient.h"

#include "config/Config.h"
#include "localdisk/LocalDisk.h"
#include "platform/inet/InternetException.h"

XboxEndpoint ConfiguredEndpoint()
{
    XboxEndpoint endpoint;
    endpoint.Address = theConfig->GetXboxIP();
    endpoint.User = theConfig->GetXboxLoginName();
    endpoint.Password = theConfig->GetXboxPassword();
    endpoint.XboxDirectory = theConfig->GetXboxDirectory();
    endpoint.Configured = theConfig->IsLoaded();
    return endpoint;
}

std::shared_ptr<XboxFtp> MakeXboxClient()
{
    return std::make_shared<XboxFtp>(ConfiguredEndpoint(), theLocalDisk);
}

bool LaunchInFolder(XboxFtp& ftp, const std::string& folder, std::string& failure)
{
    FtpConnection* connection = ftp.GetConnection();
    // Entering the folder comes first because the command names default.xbe without a path.
    if (connection == nullptr || !connection->SetCurrentDirectory(folder))
        return false;
    try {
        connection->Command("execute default.xbe");
    } catch (const InternetException& e) {
        // A failed command still returns true, so a caller must look at failure as well as the
        // result.
        failure = e.GetErrorMessage();
    }
    return true;
}
