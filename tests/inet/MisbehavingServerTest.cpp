// The FTP client against a server that misbehaves on purpose
// (tests/harness/misbehaving_server.py): what each fault does to a call.

#include "platform/inet/FtpConnection.h"
#include "platform/inet/FtpFileFind.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetFile.h"
#include "platform/inet/InternetSession.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/FtpTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;

std::unique_ptr<FtpConnection> Open(const FtpTestServer& server)
{
    InternetSession session;
    return session.GetFtpConnection(server.Address(), server.User(), server.Password());
}

std::string Download(FtpConnection& connection, const std::string& name)
{
    auto file = connection.OpenFile(name, FtpAccess::Read);
    std::string content;
    char buffer[8192];
    while (size_t got = file->Read(buffer, sizeof buffer))
        content.append(buffer, got);
    file->Close();
    return content;
}

std::vector<std::string> Names(const std::vector<FtpListEntry>& entries)
{
    std::vector<std::string> names;
    for (const FtpListEntry& entry : entries)
        names.push_back(entry.Name);
    std::sort(names.begin(), names.end());
    return names;
}

// A game folder with two files, as every case serves it.
void MakeGame(const FtpTestServer& server)
{
    WriteTextFile(server.Root() + "/E/Games/Harbor/default.xbe", std::string(3000, 'x'));
    WriteTextFile(server.Root() + "/E/Games/Harbor/media/intro.wmv", std::string(100, 'm'));
}

TEST(MisbehavingServer, WithoutAFaultItIsAnOrdinaryServer)
{
    ScopedInternetTimeouts timeouts({10s, 10s});
    MisbehavingServer server;
    MakeGame(server);
    auto connection = Open(server);
    ASSERT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor"));
    auto entries = connection->ListCurrentDirectory();
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.Name < b.Name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (FtpListEntry{"default.xbe", false, 3000}));
    EXPECT_EQ(entries[1], (FtpListEntry{"media", true, 0}));
    EXPECT_EQ(Download(*connection, "default.xbe"), std::string(3000, 'x'));
    EXPECT_TRUE(connection->CreateDirectory("/E/Games/New"));
    EXPECT_TRUE(PathExists(server.Root() + "/E/Games/New"));
    connection->Close();
    auto commands = server.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "PASS ***"), commands.end());
}

// The client lists names as the server sends them (the callers decide what
// a usable game name is); only a line without a name is no entry.
TEST(MisbehavingServer, BadNamesComeThroughTheListingAsSent)
{
    ScopedInternetTimeouts timeouts({10s, 10s});
    MisbehavingOptions options;
    options.Fault = Misbehaviour::BadNames;
    options.FaultPath = "/E/Games";
    MisbehavingServer server(options);
    MakeGame(server);
    auto connection = Open(server);
    ASSERT_TRUE(connection->SetCurrentDirectory("/E/Games"));
    std::vector<std::string> expected{".", "..", "../escape", "Harbor", "a/b", "a\\b", std::string(300, 'n'),
                                      std::string("nul\0x", 5)};
    EXPECT_EQ(Names(connection->ListCurrentDirectory()), expected);
    ASSERT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor"));
    EXPECT_EQ(Names(connection->ListCurrentDirectory()), (std::vector<std::string>{"default.xbe", "media"}));
}

} // namespace
