#pragma once

#include "config/Config.h"
#include "ftp/XboxFtp.h"
#include "localdisk/LocalDisk.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/FtpTestServer.h"

#include <memory>
#include <string>

// Settings read from a config.txt that points at a test server, and a
// client built on them, as the window builds theXboxFtp.
struct TestClient {
    TestClient(const std::string& address, const std::string& user, const std::string& password,
               const std::string& xboxDirectory);
    explicit TestClient(const FtpTestServer& server, const std::string& xboxDirectory = "Games");

    TempFolder SettingsFolder{"quaylift-settings"};
    Config Settings;
    LocalDisk Disk{&Settings};
    std::unique_ptr<XboxFtp> Ftp;
};

// Short time-outs so that a silent server costs a second or two.
inline InternetTimeouts ShortTimeouts()
{
    using namespace std::chrono_literals;
    return {2s, 2s};
}
