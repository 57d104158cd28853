#pragma once

// A fixture for single-file transfers: a fresh test server of the test's
// parameter ("proftpd", "console-a", ...) with an empty Games folder, and a
// client connected and standing in it.

#include "tests/ftp/TestSettings.h"
#include "platform/ui/MessageBox.h"
#include "tests/harness/RecordingTransferWindow.h"
#include "tests/harness/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class ConnectedInGamesFolder : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        Server = MakeFtpTestServer(GetParam());
        MakeFolders(Server->Root() + "/Games");
        Client = std::make_unique<TestClient>(*Server);
        ASSERT_TRUE(Client->Ftp->Connect());
        ASSERT_TRUE(Client->Ftp->GetConnection()->SetCurrentDirectory(Server->RemotePath("Games")));
    }
    void TearDown() override
    {
        if (Client)
            Client->Ftp->Disconnect();
    }

    XboxFtp& Ftp() { return *Client->Ftp; }
    std::string Remote(const std::string& name) { return Server->Root() + "/Games/" + name; }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    std::unique_ptr<FtpTestServer> Server;
    std::unique_ptr<TestClient> Client;
    TempFolder Local{"quaylift-local"};
    RecordingTransferWindow Window;
    MessageRecorder Messages;
};
