#include "tests/ftp/TestSettings.h"

#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(XboxFtpConnect, ConnectsOnceAtATime)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    for (const std::string name : {"proftpd", "console-a"}) {
        auto server = MakeFtpTestServer(name);
        TestClient client(*server);
        MessageRecorder messages;
        ASSERT_TRUE(client.Ftp->Connect()) << name;
        // Kept to show that the refused second Connect neither replaces nor closes the connection
        // already open.
        FtpConnection* first = client.Ftp->GetConnection();
        EXPECT_FALSE(client.Ftp->Connect()) << "a second Connect must fail while connected";
        EXPECT_EQ(client.Ftp->GetConnection(), first);
        EXPECT_TRUE(first->SetCurrentDirectory(server->RemotePath(""))) << "the first connection must still work";
        EXPECT_TRUE(client.Ftp->Disconnect());
        EXPECT_EQ(client.Ftp->GetConnection(), nullptr);
        EXPECT_TRUE(client.Ftp->Disconnect()) << "Disconnect when disconnected";
        EXPECT_TRUE(client.Ftp->Connect()) << "connect again after Disconnect";
        client.Ftp->Disconnect();
        EXPECT_TRUE(messages.Texts().empty());
    }
}

TEST(XboxFtpConnect, OnlyOneOfManyThreadsGetsTheConnection)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    ProftpdServer server;
    TestClient client(server);
    // No thread disconnects, so a thread that starts late still finds the client taken, and the
    // count stays at one however the eight are scheduled.
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (client.Ftp->Connect())
                ++winners;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(winners.load(), 1);
    client.Ftp->Disconnect();
}

TEST(XboxFtpConnect, SettingsNotLoadedMeansNoTrafficAndNoMessage)
{
    SilentServer server;
    Config settings; // never read from config.txt
    settings.SetXboxIP(server.Address());
    LocalDisk disk(&settings);
    XboxFtp ftp(EndpointOf(settings), &disk);
    MessageRecorder messages;
    EXPECT_FALSE(ftp.Connect());
    EXPECT_FALSE(ftp.Connect()) << "the flag must be cleared again";
    EXPECT_TRUE(messages.Texts().empty());
    // A connection of our own after both calls: the server sees it, and it is
    // the only connection there, so neither call had reached the network by
    // the time it returned, nor left anything behind that did before it.
    const int marker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.Port());
    ASSERT_EQ(::connect(marker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Whatever came before the marker is queued ahead of it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool first = false;
    while (!(first = server.TakeConnection()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(first) << "the marker connection never arrived";
    EXPECT_FALSE(server.TakeConnection()) << "Connect reached the network";
    ::close(marker);
}

// The connections a silent server has received since the last call.
int TakeConnections(SilentServer& server)
{
    int count = 0;
    while (server.TakeConnection())
        ++count;
    return count;
}

struct FailureCase {
    const char* What;
    std::function<std::string()> Address;
    const char* Password;
    const char* TextPart;
    ConnectFailureKind Kind;
    bool TimesOut = false; // the short time-outs are what ends the attempt
};

// Each attempt fails once, for its own cause: the failure names it (a wait
// for a time-out would say "timed out" instead), nothing is shown, and the
// silent server, the one case that waits, sees one connection per attempt,
// ended by the short time-out in force.
TEST(XboxFtpConnect, AFailedAttemptSaysWhyAndTheNextTriesAgain)
{
    ProftpdServer proftpd;
    SilentServer silent;
    const FailureCase cases[] = {
        {"closed port", [] { return "127.0.0.1:" + std::to_string(ClosedPort()); }, "xbox pass",
         "could not be established", ConnectFailureKind::Refused},
        {"refused login", [&] { return proftpd.Address(); }, "wrong", "530", ConnectFailureKind::LoginRefused},
        {"silent server", [&] { return silent.Address(); }, "xbox pass", "did not answer within 2 s",
         ConnectFailureKind::NoAnswer, true},
    };
    for (const FailureCase& c : cases) {
        ScopedInternetTimeouts timeouts(c.TimesOut ? ShortTimeouts() : PatientTimeouts());
        const std::string address = c.Address();
        TestClient client(address, "xbox", c.Password, "/");
        MessageRecorder messages;
        EXPECT_FALSE(client.Ftp->Connect()) << c.What;
        ASSERT_TRUE(client.Ftp->LastConnectFailure()) << c.What;
        const ConnectFailure failure = *client.Ftp->LastConnectFailure();
        EXPECT_EQ(failure.Kind, c.Kind) << c.What;
        EXPECT_EQ(failure.Address, address) << c.What;
        EXPECT_NE(failure.SystemText.find(c.TextPart), std::string::npos) << c.What << ": " << failure.SystemText;
        EXPECT_TRUE(messages.Texts().empty()) << c.What << ": the engine shows nothing";
        if (c.TimesOut) {
            EXPECT_EQ(TakeConnections(silent), 1) << c.What;
        }
        EXPECT_EQ(client.Ftp->GetConnection(), nullptr);
        EXPECT_FALSE(client.Ftp->Connect()) << c.What;
        EXPECT_TRUE(client.Ftp->LastConnectFailure()) << c.What << ": the second Connect must try again, not fail silently";
        if (c.TimesOut) {
            EXPECT_EQ(TakeConnections(silent), 1) << c.What;
        }
    }
}

TEST(XboxFtpConnect, ReplacingTheGlobalClientKeepsAJobsClientAlive)
{
    Config settings;
    LocalDisk disk(&settings);
    ReplaceXboxFtp(std::make_shared<XboxFtp>(EndpointOf(settings), &disk));
    std::shared_ptr<XboxFtp> job = CurrentXboxFtp();
    // A weak pointer watches the client without keeping it alive, so it expires when the last
    // owner lets go.
    std::weak_ptr<XboxFtp> watch = job;
    ReplaceXboxFtp(std::make_shared<XboxFtp>(EndpointOf(settings), &disk));
    EXPECT_NE(CurrentXboxFtp(), job);
    EXPECT_FALSE(watch.expired()) << "the job's client was destroyed";
    // The global now holds the second client, which leaves job as the first one's only owner.
    job.reset();
    EXPECT_TRUE(watch.expired());
    // The second client points at the local disk object, so it must leave the global before this
    // test returns.
    ReplaceXboxFtp(nullptr);
}

} // namespace
