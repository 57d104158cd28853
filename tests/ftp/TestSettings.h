#pragma once

#include "config/Config.h"
#include "ftp/XboxFtp.h"
#include "localdisk/LocalDisk.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TestTimeouts.h"

#include <memory>
#include <string>

// The endpoint a settings record holds, as the window hands it to its client.
inline XboxEndpoint EndpointOf(const Config& settings)
{
    return XboxEndpoint{settings.GetXboxIP(), settings.GetXboxLoginName(), settings.GetXboxPassword(),
                        settings.GetXboxDirectory(), settings.IsLoaded()};
}

// Settings read from a config.txt that points at a test server, and a
// client built on them, as the window builds theXboxFtp.
struct TestClient {
    TestClient(const std::string& address, const std::string& user, const std::string& password,
               const std::string& xboxDirectory);
    explicit TestClient(const FtpTestServer& server, const std::string& xboxDirectory = "Games");
    // A new client on the settings as they are now (as Setup makes one).
    void Rebuild() { Ftp = std::make_unique<XboxFtp>(EndpointOf(Settings), &Disk); }

    TempFolder SettingsFolder{"quaylift-settings"};
    Config Settings;
    LocalDisk Disk{&Settings};
    std::unique_ptr<XboxFtp> Ftp;
};

// Short time-outs for tests that expect one: a silent server costs a
// second or two. Tests that expect answers use PatientTimeouts().
inline InternetTimeouts ShortTimeouts()
{
    using namespace std::chrono_literals;
    return {2s, 2s};
}
