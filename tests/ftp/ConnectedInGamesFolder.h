#pragma once

// A fixture for single-file transfers: a fresh test server of the test's
// parameter ("proftpd", "console-a", ...) with an empty Games folder, and a
// client connected and standing in it.

#include "tests/ftp/TestSettings.h"
#include "platform/ui/MessageBox.h"
#include "tests/harness/RecordingTransferListener.h"
#include "tests/harness/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    MessageRecorder Messages;
};

// One file's transfer that arrived whole, as a sound one reports it: started
// with what the call named, bytes from 0 (once both ends were open) up to the
// bytes that moved, never going back, and an end without a message.
inline void ExpectArrived(const RecordingTransferListener& listener, const TransferFileInfo& expected,
                          uint64_t bytes)
{
    EXPECT_EQ(listener.OutOfOrder(), 0);
    const auto files = listener.Files();
    ASSERT_EQ(files.size(), 1u) << expected.Name;
    const RecordingTransferListener::FileRecord& file = files.front();
    EXPECT_EQ(file.File.Name, expected.Name);
    EXPECT_EQ(file.File.LocalPath, expected.LocalPath);
    EXPECT_EQ(file.File.Size, expected.Size) << expected.Name;
    EXPECT_EQ(file.File.Direction, expected.Direction) << expected.Name;
    ASSERT_TRUE(file.Finished) << expected.Name;
    EXPECT_EQ(file.Result.Outcome, TransferOutcome::Arrived) << expected.Name;
    EXPECT_EQ(file.Result.Bytes, bytes) << expected.Name;
    EXPECT_TRUE(file.Result.DataStarted) << expected.Name;
    EXPECT_TRUE(file.Result.Message.empty()) << file.Result.Message;
    ASSERT_FALSE(file.Moves.empty()) << expected.Name;
    EXPECT_EQ(file.Moves.front(), 0u) << expected.Name;
    EXPECT_EQ(file.Moves.back(), bytes) << expected.Name;
    EXPECT_TRUE(std::is_sorted(file.Moves.begin(), file.Moves.end())) << expected.Name;
}
