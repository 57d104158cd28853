/*
 * Writes the given settings to a config file in a temporary folder and reads them back before
 * building the client, so a test's client runs on what the file yields.
 */
#include "tests/ftp/TestSettings.h"

#include <stdexcept>

TestClient::TestClient(const std::string& address, const std::string& user, const std::string& password,
                       const std::string& xboxDirectory)
{
    Settings.SetExecDirectory(SettingsFolder.Path());
    Settings.SetLocalDirectory(SettingsFolder / "local");
    Settings.SetXboxDirectory(xboxDirectory);
    Settings.SetXboxLoginName(user);
    Settings.SetXboxPassword(password);
    Settings.SetXboxIP(address);
    Settings.SetGigsAvailable(20.0f);
    Settings.WriteConfigFile();
    if (!Settings.ReadConfigFile() || !Settings.IsLoaded())
        throw std::runtime_error("the test settings could not be read back");
    // Ftp is null until this call, which must follow the read because it copies the settings into
    // the endpoint.
    Rebuild();
}

TestClient::TestClient(const FtpTestServer& server, const std::string& xboxDirectory)
    : TestClient(server.Address(), server.User(), server.Password(), server.RemotePath(xboxDirectory))
{
}
