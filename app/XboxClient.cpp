/*
 * Makes a client from the settings as theConfig holds them at the call; each call gives a new
 * client, and all of them use the one theLocalDisk.
 */
#include "app/XboxClient.h"

#include "config/Config.h"
#include "localdisk/LocalDisk.h"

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
