#include "app/XboxClient.h"

#include "config/Config.h"
#include "localdisk/LocalDisk.h"
#include "platform/inet/InternetException.h"

std::shared_ptr<XboxFtp> MakeXboxClient()
{
    return std::make_shared<XboxFtp>(theConfig, theLocalDisk);
}

bool LaunchInFolder(XboxFtp& ftp, const std::string& folder, std::string& failure)
{
    FtpConnection* connection = ftp.GetConnection();
    if (connection == nullptr || !connection->SetCurrentDirectory(folder))
        return false;
    try {
        connection->Command("execute default.xbe");
    } catch (const InternetException& e) {
        failure = e.GetErrorMessage();
    }
    return true;
}
