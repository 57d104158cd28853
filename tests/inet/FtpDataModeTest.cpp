// Data connections when active mode does not get through: the client's
// port unreachable (a firewall that drops the server's connection), an
// announcement the server refuses, and servers without passive mode. And
// complete listings on servers whose bare LIST hides names beginning with a
// dot, while the consoles' servers get the commands they always got.

#include "platform/inet/DataListener.h"
#include "platform/inet/FtpConnection.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetFile.h"
#include "platform/inet/InternetSession.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TestTimeouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;
using DataMode = FtpConnection::DataMode;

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

void Upload(FtpConnection& connection, const std::string& name, const std::string& content)
{
    auto file = connection.OpenFile(name, FtpAccess::Write);
    file->Write(content.data(), content.size());
    file->Close();
}

std::vector<std::string> Names(const std::vector<FtpListEntry>& entries)
{
    std::vector<std::string> names;
    for (const FtpListEntry& entry : entries)
        names.push_back(entry.Name);
    std::sort(names.begin(), names.end());
    return names;
}

// The first word of each command line the stand-in got ("LIST -a" whole).
std::vector<std::string> Verbs(const StandInConsole& server)
{
    std::vector<std::string> verbs;
    for (const std::string& line : server.Commands())
        verbs.push_back(line.rfind("LIST", 0) == 0 ? line : line.substr(0, line.find(' ')));
    return verbs;
}

// Where the client announces its data port for the length of a test.
class ScopedAnnouncement {
public:
    ScopedAnnouncement(const std::string& host, uint16_t port) { AnnounceDataAddressForTests(host, port); }
    ~ScopedAnnouncement() { AnnounceDataAddressForTests("", 0); }
};

// No port to listen on for the length of a test (all ports taken).
class ScopedListenerFailure {
public:
    ScopedListenerFailure() { FailDataListenersForTests(true); }
    ~ScopedListenerFailure() { FailDataListenersForTests(false); }
};

// Where active mode cannot work: the server's connection is given up
// after 300 ms.
const InternetTimeouts Short{30s, 30s, 300ms};

// How active mode is kept from working.
enum class Blocked {
    Nothing,     // active mode works
    Unreachable, // the announced port drops connections (a firewall on the PC)
    Foreign,     // the announced address is not the client's: the server refuses it
    NoLocalPort, // the client cannot listen at all: nothing is announced
};

struct FallbackCase {
    const char* Name;
    std::function<std::unique_ptr<FtpTestServer>()> Make;
    Blocked How;
    DataMode Expected;
};

void PrintTo(const FallbackCase& row, std::ostream* out) { *out << row.Name; }

class DataModeFallbackTest : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(DataModeFallbackTest, TransfersAndListingsWorkInTheModeThatGetsThrough)
{
    // Active mode is given up after 300 ms only where it cannot work.
    const FallbackCase& row = GetParam();
    const bool blocked = row.How == Blocked::Unreachable || row.How == Blocked::Foreign;
    ScopedInternetTimeouts timeouts(blocked ? Short : PatientTimeouts());
    auto server = row.Make();
    std::string content(300000, 'q');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + (i >> 11));
    WriteTextFile(server->Root() + "/G/game.bin", content);
    WriteTextFile(server->Root() + "/G/.nfo", "nfo");

    UnreachablePort unreachable;
    std::unique_ptr<ScopedAnnouncement> announcement;
    if (row.How == Blocked::Unreachable)
        announcement = std::make_unique<ScopedAnnouncement>("127.0.0.1", unreachable.Port());
    else if (row.How == Blocked::Foreign)
        announcement = std::make_unique<ScopedAnnouncement>("127.0.0.2", unreachable.Port());
    std::unique_ptr<ScopedListenerFailure> noPort;
    if (row.How == Blocked::NoLocalPort)
        noPort = std::make_unique<ScopedListenerFailure>();

    auto connection = Open(*server);
    ASSERT_TRUE(connection->SetCurrentDirectory(server->RemotePath("G")));
    EXPECT_TRUE(Download(*connection, "game.bin") == content);
    EXPECT_EQ(connection->GetDataMode(), row.Expected);
    Upload(*connection, "up.bin", content);
    EXPECT_TRUE(ReadWholeFile(server->Root() + "/G/up.bin") == content);
    EXPECT_EQ(Names(connection->ListCurrentDirectory()), (std::vector<std::string>{".nfo", "game.bin", "up.bin"}));
    EXPECT_EQ(connection->GetDataMode(), row.Expected);
    EXPECT_TRUE(connection->IsUsable());

    if (auto* standIn = dynamic_cast<StandInConsole*>(server.get())) {
        // The mode that worked is kept: active mode is tried for the first
        // operation only.
        connection->Close();
        auto verbs = Verbs(*standIn);
        auto count = [&verbs](const std::string& verb) { return std::count(verbs.begin(), verbs.end(), verb); };
        if (row.Expected != DataMode::Active) {
            EXPECT_LE(count("EPRT") + count("PORT"), 2) << "active mode tried again";
        }
        if (row.Expected == DataMode::Passive) {
            EXPECT_EQ(count("EPSV"), 1) << "EPSV tried again";
        }
    }
}

StandInOptions StandIn(std::function<void(StandInOptions&)> change)
{
    StandInOptions options;
    options.ActiveTimeout = 1;
    change(options);
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DataModeFallbackTest,
    ::testing::Values(
        FallbackCase{"vsftpd_active", [] { return std::make_unique<VsftpdServer>(VsftpdOptions{1}); }, Blocked::Nothing,
                     DataMode::Active},
        FallbackCase{"vsftpd_unreachable", [] { return std::make_unique<VsftpdServer>(VsftpdOptions{1}); },
                     Blocked::Unreachable, DataMode::ExtendedPassive},
        FallbackCase{"vsftpd_foreign", [] { return std::make_unique<VsftpdServer>(VsftpdOptions{1}); }, Blocked::Foreign,
                     DataMode::ExtendedPassive},
        FallbackCase{"proftpd_foreign", [] { return std::make_unique<ProftpdServer>(); }, Blocked::Foreign,
                     DataMode::ExtendedPassive},
        // The stand-in answers EPRT only once it has connected.
        FallbackCase{"standin_unreachable",
                     [] { return std::make_unique<StandInConsole>(StandIn([](StandInOptions&) {})); },
                     Blocked::Unreachable, DataMode::ExtendedPassive},
        FallbackCase{"standin_foreign_port_only", [] {
                         return std::make_unique<StandInConsole>(StandIn([](StandInOptions& o) { o.RefuseEprt = true; }));
                     }, Blocked::Foreign, DataMode::ExtendedPassive},
        // PASV only, naming an address where nothing listens: the client
        // goes to the server's own address.
        FallbackCase{"standin_pasv_only_unreachable", [] {
                         return std::make_unique<StandInConsole>(StandIn([](StandInOptions& o) {
                             o.RefuseEpsv = true;
                             o.PasvAddress = "127.0.0.3";
                         }));
                     }, Blocked::Unreachable, DataMode::Passive},
        FallbackCase{"console_a_active", [] {
                         return std::make_unique<StandInConsole>(StandIn([](StandInOptions& o) { o.Console = "a"; }));
                     }, Blocked::Nothing, DataMode::Active},
        FallbackCase{"console_b_unreachable", [] {
                         return std::make_unique<StandInConsole>(StandIn([](StandInOptions& o) { o.Console = "b"; }));
                     }, Blocked::Unreachable, DataMode::ExtendedPassive},
        FallbackCase{"proftpd_no_local_port", [] { return std::make_unique<ProftpdServer>(); }, Blocked::NoLocalPort,
                     DataMode::ExtendedPassive},
        FallbackCase{"console_b_no_local_port", [] {
                         return std::make_unique<StandInConsole>(StandIn([](StandInOptions& o) { o.Console = "b"; }));
                     }, Blocked::NoLocalPort, DataMode::ExtendedPassive}),
    [](const auto& info) { return std::string(info.param.Name); });

// Console A has no passive mode: when its connection cannot get through,
// one message says what to do, and the connection stays usable.
TEST(DataModeFallback, WithoutPassiveModeTheMessageSaysWhatToAllow)
{
    ScopedInternetTimeouts timeouts(Short);
    for (Blocked how : {Blocked::Unreachable, Blocked::Foreign}) {
        StandInConsole server(StandIn([](StandInOptions& o) { o.Console = "a"; }));
        WriteTextFile(server.Root() + "/G/game.bin", "data");
        UnreachablePort unreachable;
        ScopedAnnouncement announcement(how == Blocked::Foreign ? "127.0.0.2" : "127.0.0.1", unreachable.Port());
        auto connection = Open(server);
        ASSERT_TRUE(connection->SetCurrentDirectory("/G"));
        for (auto operation : std::vector<std::function<void()>>{
                 [&] { connection->OpenFile("game.bin", FtpAccess::Read); },
                 [&] { connection->OpenFile("up.bin", FtpAccess::Write); },
                 [&] { connection->ListCurrentDirectory(); }}) {
            try {
                operation();
                ADD_FAILURE() << "no exception";
            } catch (const InternetException& error) {
                EXPECT_EQ(error.m_dwError, InternetError::CannotConnect);
                EXPECT_EQ(error.GetErrorMessage(),
                          "The Xbox could not open a data connection to this PC. Allow incoming TCP connections from "
                          "127.0.0.1 (or a port range), or use a server that offers passive mode.");
            }
            EXPECT_TRUE(connection->IsUsable());
            EXPECT_TRUE(connection->SetCurrentDirectory("/G")) << "the replies are out of step";
        }
        EXPECT_FALSE(PathExists(server.Root() + "/G/up.bin"));
    }
}

// Console A again, when this side cannot listen: the message says so, and
// active mode is tried again for the next operation.
TEST(DataModeFallback, WithoutPassiveModeALocalFailureToListenIsTold)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    StandInConsole server(StandIn([](StandInOptions& o) { o.Console = "a"; }));
    WriteTextFile(server.Root() + "/G/game.bin", "data");
    auto connection = Open(server);
    ASSERT_TRUE(connection->SetCurrentDirectory("/G"));
    {
        ScopedListenerFailure noPort;
        try {
            connection->OpenFile("game.bin", FtpAccess::Read);
            ADD_FAILURE() << "no exception";
        } catch (const InternetException& error) {
            EXPECT_EQ(error.m_dwError, InternetError::CannotConnect);
            EXPECT_EQ(error.GetErrorMessage(), "A data connection could not be prepared (Address already in use).");
        }
        EXPECT_TRUE(connection->IsUsable());
    }
    EXPECT_EQ(Download(*connection, "game.bin"), "data");
    EXPECT_EQ(connection->GetDataMode(), DataMode::Active);
}

// What the consoles' servers receive is what they always received: active
// mode, a bare LIST, no passive command.
TEST(DataModeFallback, ConsolesGetTheCommandsTheyAlwaysGot)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    struct Row {
        const char* Console;
        std::vector<std::string> Expected;
    };
    for (const Row& row : {Row{"a", {"USER", "PASS", "TYPE", "FEAT", "CWD", "EPRT", "LIST", "EPRT", "RETR", "EPRT", "STOR", "QUIT"}},
                           Row{"b", {"USER", "PASS", "TYPE", "FEAT", "CWD", "EPRT", "LIST", "EPRT", "RETR", "EPRT", "STOR", "QUIT"}}}) {
        StandInConsole server(StandInOptions::ForConsole(row.Console));
        WriteTextFile(server.Root() + "/G/game.bin", "data");
        auto connection = Open(server);
        ASSERT_TRUE(connection->SetCurrentDirectory("/G"));
        EXPECT_EQ(Names(connection->ListCurrentDirectory()), std::vector<std::string>{"game.bin"});
        EXPECT_EQ(Download(*connection, "game.bin"), "data");
        Upload(*connection, "up.bin", "up");
        connection->Close();
        EXPECT_EQ(Verbs(server), row.Expected) << "console " << row.Console;
    }
}

// A server whose features promise ls options but whose LIST does not take
// them: the listing is still whole, and the option is not sent again.
TEST(CompleteListing, ServersThatDoNotTakeTheOptionGetABareList)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    for (const std::string how : {"refuse", "name", ""}) {
        StandInOptions options;
        options.Tvfs = true;
        options.Mlsd = "none";
        options.ListOptions = how;
        StandInConsole server(options);
        WriteTextFile(server.Root() + "/G/.nfo", "n");
        WriteTextFile(server.Root() + "/G/game.bin", "g");
        auto connection = Open(server);
        ASSERT_TRUE(connection->SetCurrentDirectory("/G"));
        EXPECT_EQ(Names(connection->ListCurrentDirectory()), (std::vector<std::string>{".nfo", "game.bin"})) << how;
        EXPECT_EQ(Names(connection->ListCurrentDirectory()), (std::vector<std::string>{".nfo", "game.bin"})) << how;
        connection->Close();
        auto verbs = Verbs(server);
        EXPECT_EQ(std::count(verbs.begin(), verbs.end(), "LIST -a"), 1) << how;
        EXPECT_EQ(std::count(verbs.begin(), verbs.end(), "LIST"), 2) << how;
    }
}

} // namespace
