// A server that says it is closing (421) wherever the reply comes, and one
// that refuses EPRT with any code: what the client makes of each, against
// the misbehaving server of the harness.

#include "platform/inet/FtpConnection.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetFile.h"
#include "platform/inet/InternetSession.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TestTimeouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

std::unique_ptr<FtpConnection> Open(const FtpTestServer& server)
{
    InternetSession session;
    return session.GetFtpConnection(server.Address(), server.User(), server.Password());
}

void MakeGame(const FtpTestServer& server)
{
    WriteTextFile(server.Root() + "/E/Games/Harbor/default.xbe", std::string(3000, 'x'));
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

const std::string Closing = "421 Service not available, closing control connection.";

// The call that meets the 421 fails as a lost connection with the server's
// words (or says false), the connection is unusable from then on, and the
// next command fails at once without traffic.
TEST(ClosingReply, A421AnywhereIsALostConnection)
{
    struct Row {
        const char* What;
        const char* Command;  // the reply that is 421
        // The call that meets it; false when it said no without throwing.
        std::function<bool(FtpConnection&)> Call;
    };
    const Row rows[] = {
        {"the reply to CWD", "CWD", [](FtpConnection& c) { return c.SetCurrentDirectory("/E/Games/Harbor"); }},
        {"the reply to SIZE", "SIZE",
         [](FtpConnection& c) { return c.GetFileSize("/E/Games/Harbor/default.xbe").has_value(); }},
        {"the end of a LIST", "LIST",
         [](FtpConnection& c) {
             c.SetCurrentDirectory("/E/Games/Harbor");
             c.ListCurrentDirectory();
             return true;
         }},
        {"the end of a RETR", "RETR",
         [](FtpConnection& c) {
             c.SetCurrentDirectory("/E/Games/Harbor");
             Download(c, "default.xbe");
             return true;
         }},
        {"the reply to EPRT", "EPRT",
         [](FtpConnection& c) {
             c.ListCurrentDirectory();
             return true;
         }},
    };
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.What);
        MisbehavingOptions options;
        options.Fault = Misbehaviour::Reply421;
        options.FaultCommand = row.Command;
        MisbehavingServer server(options);
        MakeGame(server);
        auto connection = Open(server);
        ASSERT_TRUE(connection->IsUsable());
        try {
            EXPECT_FALSE(row.Call(*connection)) << "the call passed for done";
        } catch (const InternetException& error) {
            EXPECT_EQ(error.m_dwError, InternetError::ConnectionAborted);
            EXPECT_NE(error.GetErrorMessage().find(Closing), std::string::npos) << error.GetErrorMessage();
        }
        EXPECT_FALSE(connection->IsUsable());
        const std::size_t sent = server.Commands().size();
        EXPECT_FALSE(connection->SetCurrentDirectory("/E/Games"));
        EXPECT_EQ(server.Commands().size(), sent) << "a command went to a server that had closed";
    }
}

TEST(ClosingReply, A421GreetingFailsTheConnectWithTheServersWords)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    MisbehavingOptions options;
    options.Fault = Misbehaviour::Reply421;
    MisbehavingServer server(options);
    try {
        Open(server);
        FAIL() << "connected to a server that said it was closing";
    } catch (const InternetException& error) {
        EXPECT_EQ(error.m_dwError, InternetError::ConnectionAborted);
        EXPECT_EQ(error.GetErrorMessage(), Closing);
    }
}

// Whatever refusal EPRT gets, PORT is tried before passive mode: with
// passive mode refused too, the listing and the download still work, in
// active mode, and EPRT is not tried again on that connection.
TEST(EprtRefused, AnyRefusalFallsBackToPort)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    for (int code : {425, 450, 500, 501, 502, 522, 530, 550}) {
        SCOPED_TRACE(code);
        MisbehavingOptions options;
        options.Fault = Misbehaviour::EprtRefused;
        options.RefuseCode = code;
        options.RefusePasv = true;
        MisbehavingServer server(options);
        MakeGame(server);
        auto connection = Open(server);
        ASSERT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor"));
        const std::vector<FtpListEntry> entries = connection->ListCurrentDirectory();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries, (std::vector<FtpListEntry>{{"default.xbe", false, 3000, entries[0].Date}}));
        EXPECT_EQ(Download(*connection, "default.xbe"), std::string(3000, 'x'));
        EXPECT_TRUE(connection->IsUsable());
        EXPECT_EQ(connection->GetDataMode(), FtpConnection::DataMode::Active);
        const std::vector<std::string> commands = server.Commands();
        auto starting = [&commands](const std::string& verb) {
            return std::count_if(commands.begin(), commands.end(),
                                 [&verb](const std::string& line) { return line.rfind(verb + " ", 0) == 0; });
        };
        EXPECT_EQ(starting("EPRT"), 1);
        EXPECT_EQ(starting("PORT"), 2);
    }
}

} // namespace
