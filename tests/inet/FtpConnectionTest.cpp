// The FTP client against real servers: Debian's proftpd and the stand-in
// console with each console's quirks.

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
#include <filesystem>

namespace {

using namespace std::chrono_literals;

// The session is local and ends on return, so the connection handed back has to work without it.
// The tests here rely on that, as they keep only the connection.
std::unique_ptr<FtpConnection> Open(const FtpTestServer& server)
{
    InternetSession session;
    return session.GetFtpConnection(server.Address(), server.User(), server.Password());
}

// Reads in blocks of at most 8192 bytes until Read returns 0, the end of the file. A transfer that
// breaks throws out of the loop, so a returned string comes from a download that reached its end
// and was closed without an exception.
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

// Sends the content in pieces of up to 8192 bytes: 8193 bytes go out as one Write of 8192 and one
// of 1. Empty content makes no Write call at all, so opening and closing alone must leave an empty
// file on the server.
void Upload(FtpConnection& connection, const std::string& name, const std::string& content)
{
    auto file = connection.OpenFile(name, FtpAccess::Write);
    for (size_t at = 0; at < content.size(); at += 8192)
        file->Write(content.data() + at, std::min<size_t>(8192, content.size() - at));
    file->Close();
}

// The sockets this process has open.
int OpenSockets()
{
    int count = 0;
    // Linux shows each open descriptor as a symbolic link here, and a socket's link reads
    // "socket:[number]", which is what the prefix test below looks for.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // With an error code, a descriptor that is gone by the time its link is read is skipped
        // instead of ending the count with an exception.
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().rfind("socket:", 0) == 0)
            ++count;
    }
    return count;
}

// The product alone repeats after 256 bytes, so blocks of 8192 would all look the same. Adding i
// >> 13 raises the values by one per block: byte 0 is 0 and byte 8192 is 1. A block lost, doubled
// or swapped with its neighbour therefore changes the content.
std::string Pattern(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 131 + (i >> 13)) & 0xFF);
    return text;
}

// Runs its tests once for each server name given as the parameter, with a new server per test.
// Timeouts is a member, so the patient waits are in force before SetUp starts the server, and as
// it is declared first it is destroyed after the server.
class FtpServerTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { Server = MakeFtpTestServer(GetParam()); }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    std::unique_ptr<FtpTestServer> Server;
};

// Checks the client's answers against the disk: RemotePath gives a path as the server names it,
// Root the same place as this process sees it. A command that must fail follows its successful
// twin, so that a client that says yes to everything is caught.
TEST_P(FtpServerTest, FolderCommands)
{
    auto connection = Open(*Server);
    std::string games = Server->RemotePath("Games");
    EXPECT_TRUE(connection->CreateDirectory(games));
    EXPECT_FALSE(connection->CreateDirectory(games)) << "an existing folder must not count as created";
    EXPECT_TRUE(PathExists(Server->Root() + "/Games"));
    EXPECT_TRUE(connection->SetCurrentDirectory(games));
    // The refused change must leave the current folder at Games, since the relative names in the
    // renames below are resolved there.
    EXPECT_FALSE(connection->SetCurrentDirectory(Server->RemotePath("missing")));
    EXPECT_TRUE(connection->CreateDirectory(games + "/Old Name"));
    // Square brackets mean a set of characters in shell patterns. The name has to be taken
    // literally here and again when the folder is removed.
    EXPECT_TRUE(connection->Rename("Old Name", "New [Name]"));
    EXPECT_TRUE(PathExists(Server->Root() + "/Games/New [Name]"));
    EXPECT_FALSE(connection->Rename("missing", "other"));
    WriteTextFile(Server->Root() + "/Games/file.txt", "x");
    EXPECT_TRUE(connection->Remove(games + "/file.txt"));
    EXPECT_FALSE(PathExists(Server->Root() + "/Games/file.txt"));
    EXPECT_FALSE(connection->Remove(games + "/file.txt"));
    EXPECT_TRUE(connection->RemoveDirectory(games + "/New [Name]"));
    EXPECT_FALSE(PathExists(Server->Root() + "/Games/New [Name]"));
    EXPECT_FALSE(connection->RemoveDirectory(games + "/New [Name]"));
    connection->Close();
}

TEST_P(FtpServerTest, FilesGoBothWaysWhole)
{
    auto connection = Open(*Server);
    ASSERT_TRUE(connection->SetCurrentDirectory(Server->RemotePath("")));
    // The sizes sit around the 8192-byte block of Upload and Download: nothing, a single byte,
    // exactly one block, one byte more, and 300000 bytes, which is 36 full blocks and a rest of
    // 5088.
    for (size_t size : {size_t(0), size_t(1), size_t(8192), size_t(8193), size_t(300000)}) {
        std::string name = "file " + std::to_string(size) + ".bin";
        std::string content = Pattern(size);
        Upload(*connection, name, content);
        // The stored file is compared before it is downloaded, so that an upload and a download
        // that spoil the bytes in matching ways cannot cancel out.
        EXPECT_EQ(ReadWholeFile(Server->Root() + "/" + name), content) << size;
        EXPECT_EQ(Download(*connection, name), content) << size;
    }
    // Overwriting cuts a longer file to the new length.
    Upload(*connection, "file 300000.bin", "short");
    // Were only the first five bytes replaced, the file would still be 300000 bytes long and the
    // comparison would fail.
    EXPECT_EQ(ReadWholeFile(Server->Root() + "/file 300000.bin"), "short");
}

TEST_P(FtpServerTest, ListsEveryEntryWithItsSize)
{
    const std::string folder = Server->Root() + "/E/Games/Harbor";
    WriteTextFile(folder + "/default.xbe", std::string(10, 'x'));
    WriteTextFile(folder + "/README", std::string(3, 'x'));
    WriteTextFile(folder + "/with  blanks .txt", std::string(20, 'x'));
    WriteTextFile(folder + "/[bracket]", std::string(5, 'x'));
    // The bytes E9 and FC are single Latin-1 letters and not valid UTF-8 here, so the name only
    // survives if it is passed on byte for byte.
    WriteTextFile(folder + "/caf\xe9 \xfc.wmv", std::string(7, 'x'));
    // 5 GiB plus one byte, more than 32 bits can hold: a size cut to 32 bits would come out as
    // 1073741825. The file is sparse, so it takes next to no disk space.
    WriteSparseFile(folder + "/big.iso", 5368709121ull);
    MakeFolders(folder + "/media dir");
    // Names beginning with a dot: some servers hide them from a bare LIST.
    WriteTextFile(folder + "/.nfo", std::string(2, 'x'));
    MakeFolders(folder + "/.meta");

    auto connection = Open(*Server);
    ASSERT_TRUE(connection->SetCurrentDirectory(Server->RemotePath("E/Games/Harbor")));
    auto entries = connection->ListCurrentDirectory();
    // Servers may list in different orders, so the entries are sorted by byte value: the dot
    // first, then capitals, then the bracket, then small letters. The expected list below is
    // written in that order.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.Name < b.Name; });
    std::vector<FtpListEntry> expected{
        {".meta", true, 0}, {".nfo", false, 2}, {"README", false, 3},  {"[bracket]", false, 5},  {"big.iso", false, 5368709121ull}, {"caf\xe9 \xfc.wmv", false, 7},
        {"default.xbe", false, 10}, {"media dir", true, 0}, {"with  blanks .txt", false, 20},
    };
    // Stops the test on a mismatch, because the loop below indexes entries by the length of
    // expected.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].Name, expected[i].Name);
        EXPECT_EQ(entries[i].IsDirectory, expected[i].IsDirectory) << entries[i].Name;
        // Sizes are compared for files only. The figure a listing gives for a folder is not the
        // length of any content.
        if (!expected[i].IsDirectory) {
            EXPECT_EQ(entries[i].Size, expected[i].Size) << entries[i].Name;
        }
    }
    // And the names work in commands.
    EXPECT_EQ(Download(*connection, "caf\xe9 \xfc.wmv"), std::string(7, 'x'));
    EXPECT_EQ(Download(*connection, "with  blanks .txt"), std::string(20, 'x'));
    EXPECT_TRUE(connection->SetCurrentDirectory("media dir"));
}

// A refused transfer is an error of that one call, not of the connection. The upload and download
// at the end would go wrong if a reply to the refused opens were left unread and taken for the
// answer to a later command.
TEST_P(FtpServerTest, RefusedOpenThrowsAndTheConnectionGoesOn)
{
    auto connection = Open(*Server);
    ASSERT_TRUE(connection->SetCurrentDirectory(Server->RemotePath("")));
    try {
        connection->OpenFile("missing.bin", FtpAccess::Read);
        FAIL() << "no exception";
    } catch (const InternetException& error) {
        // ExtendedError carries the server's own reply as its message, and a leading 5 is FTP's
        // class of permanent refusals.
        EXPECT_EQ(error.m_dwError, InternetError::ExtendedError);
        EXPECT_EQ(error.GetErrorMessage().substr(0, 1), "5") << error.GetErrorMessage();
    }
    EXPECT_THROW(connection->OpenFile("no folder/x.bin", FtpAccess::Write), InternetException);
    EXPECT_TRUE(connection->IsUsable());
    Upload(*connection, "after.bin", "still fine");
    EXPECT_EQ(Download(*connection, "after.bin"), "still fine");
}

TEST_P(FtpServerTest, GivingUpADownloadKeepsTheConnection)
{
    // 8 MiB, of which the test reads one buffer at most, so the file is closed with nearly the
    // whole download outstanding.
    WritePatternFile(Server->Root() + "/big.bin", 8u << 20);
    auto connection = Open(*Server);
    ASSERT_TRUE(connection->SetCurrentDirectory(Server->RemotePath("")));
    {
        auto file = connection->OpenFile("big.bin", FtpAccess::Read);
        char buffer[8192];
        ASSERT_GT(file->Read(buffer, sizeof buffer), 0u);
        file->Close();
    }
    EXPECT_TRUE(connection->IsUsable());
    // Both directions are tried after the early close: a late reply or leftover data from the
    // abandoned transfer would show up in one of them.
    Upload(*connection, "small.bin", "abc");
    EXPECT_EQ(Download(*connection, "small.bin"), "abc");
}

// An FTP command ends at its line break, so a break inside a name would let the rest of the name
// pass as a command of its own. The calls must refuse such text before sending it, and the refusal
// must not cost the connection.
TEST_P(FtpServerTest, NoLineBreakOrNulReachesTheServer)
{
    auto connection = Open(*Server);
    ASSERT_TRUE(connection->SetCurrentDirectory(Server->RemotePath("")));
    WriteTextFile(Server->Root() + "/victim.txt", "keep me");
    for (std::string bad : {std::string("x\r\nDELE victim.txt"), std::string("x\nDELE victim.txt"),
                            std::string("x\rDELE victim.txt"), std::string("x\0DELE victim.txt", 16)}) {
        // Calls that answer with a bool say false, while OpenFile, Command and the login throw.
        // Rename is tried with the bad name on either side, since it sends two names.
        EXPECT_FALSE(connection->SetCurrentDirectory(bad));
        EXPECT_FALSE(connection->CreateDirectory(bad));
        EXPECT_FALSE(connection->RemoveDirectory(bad));
        EXPECT_FALSE(connection->Remove(bad));
        EXPECT_FALSE(connection->Rename("victim.txt", bad));
        EXPECT_FALSE(connection->Rename(bad, "other"));
        EXPECT_THROW(connection->OpenFile(bad, FtpAccess::Read), InternetException);
        EXPECT_THROW(connection->OpenFile(bad, FtpAccess::Write), InternetException);
        EXPECT_THROW(connection->Command(bad), InternetException);
        InternetSession session;
        EXPECT_THROW(session.GetFtpConnection(Server->Address(), Server->User(), bad), InternetException);
        EXPECT_THROW(session.GetFtpConnection(Server->Address(), bad, Server->Password()), InternetException);
    }
    EXPECT_TRUE(connection->IsUsable());
    EXPECT_EQ(Download(*connection, "victim.txt"), "keep me");
    connection->Close();
    if (auto* standIn = dynamic_cast<StandInConsole*>(Server.get())) {
        for (const std::string& line : standIn->Commands())
            EXPECT_EQ(line.find("DELE"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpServerTest, ::testing::Values("proftpd", "vsftpd", "standin", "console-a", "console-b"),
                         [](const auto& info) {
                             // GoogleTest does not accept a dash in a parameter name, so
                             // "console-a" becomes "console_a".
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Each LIST form, with CRLF and with LF alone, as the stand-in serves it.
struct FormCase {
    const char* Form;
    bool LfOnly;
};

class ListFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(ListFormTest, ReadsTheForm)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    StandInOptions options;
    options.ListForm = GetParam().Form;
    options.LfOnly = GetParam().LfOnly;
    // Without MLSD the entries have to come from LIST, whose form is what the case varies.
    options.Mlsd = "none";
    StandInConsole server(options);
    WriteTextFile(server.Root() + "/G/a b.xbe", std::string(11, 'x'));
    WriteTextFile(server.Root() + "/G/noext", std::string(4, 'x'));
    MakeFolders(server.Root() + "/G/sub [1]");
    auto connection = Open(server);
    ASSERT_TRUE(connection->SetCurrentDirectory("/G"));
    auto entries = connection->ListCurrentDirectory();
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.Name < b.Name; });
    ASSERT_EQ(entries.size(), 3u);
    // The entry's own date is put into the expected value, so the comparison covers name, kind and
    // size but leaves the date open. The sizes 11 and 4 differ so that a mix-up between the files
    // shows.
    EXPECT_EQ(entries[0], (FtpListEntry{"a b.xbe", false, 11, entries[0].Date}));
    EXPECT_EQ(entries[1], (FtpListEntry{"noext", false, 4, entries[1].Date}));
    EXPECT_EQ(entries[2].Name, "sub [1]");
    EXPECT_TRUE(entries[2].IsDirectory);
}

INSTANTIATE_TEST_SUITE_P(Forms, ListFormTest,
                         ::testing::Values(FormCase{"unix", false}, FormCase{"unix", true}, FormCase{"console-a", false},
                                           FormCase{"console-b", true}, FormCase{"dos", false}, FormCase{"dos", true}));

TEST(FtpSession, RefusedLogin)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    for (const std::string name : {"proftpd", "standin"}) {
        auto server = MakeFtpTestServer(name);
        InternetSession session;
        try {
            session.GetFtpConnection(server->Address(), server->User(), "wrong password");
            FAIL() << name << ": logged in with a wrong password";
        } catch (const InternetException& error) {
            // A refused login has its own error code, apart from the ExtendedError of a refused
            // transfer, and the message still holds the server's 530 reply.
            EXPECT_EQ(error.m_dwError, InternetError::IncorrectPassword) << name;
            EXPECT_NE(error.GetErrorMessage().find("530"), std::string::npos) << error.GetErrorMessage();
        }
    }
}

TEST(FtpSession, ClosedPortCannotConnect)
{
    InternetSession session;
    try {
        session.GetFtpConnection("127.0.0.1:" + std::to_string(ClosedPort()), "xbox", "xbox");
        FAIL() << "connected to a closed port";
    } catch (const InternetException& error) {
        // A refused connection is told apart from a time-out: the machine answers at once that
        // nothing listens, so no time-outs are set for this test.
        EXPECT_EQ(error.m_dwError, InternetError::CannotConnect);
        EXPECT_FALSE(error.GetErrorMessage().empty());
    }
}

// One attempt, ended by the time-out in force (not a default one, nor a
// second try).
TEST(FtpSession, SilentServerTimesOut)
{
    ScopedInternetTimeouts timeouts({1s, 1s});
    SilentServer silent;
    InternetSession session;
    try {
        session.GetFtpConnection(silent.Address(), "xbox", "xbox");
        FAIL() << "logged in to a server that says nothing";
    } catch (const InternetException& error) {
        EXPECT_EQ(error.m_dwError, InternetError::Timeout);
        // The message names the limit that ran out, which ties the failure to the 1 s set above.
        EXPECT_NE(error.GetErrorMessage().find("did not answer within 1 s"), std::string::npos)
            << error.GetErrorMessage();
    }
    // The first call takes the single attempt the client made; the second must find none waiting.
    EXPECT_TRUE(silent.TakeConnection());
    EXPECT_FALSE(silent.TakeConnection()) << "the session connected more than once";
}

TEST(FtpSession, BadAddressIsNotResolved)
{
    InternetSession session;
    try {
        // The host is valid but 99999 is above 65535, the highest port. Such an address is
        // reported as NameNotResolved, not as a failed connection.
        session.GetFtpConnection("127.0.0.1:99999", "xbox", "xbox");
        FAIL();
    } catch (const InternetException& error) {
        EXPECT_EQ(error.m_dwError, InternetError::NameNotResolved);
    }
}

TEST(FtpActiveMode, RoguePeerIsIgnored)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    // Two rounds, so that both ways of announcing the data port are covered: EPRT when the server
    // accepts it, PORT when it does not.
    for (bool refuseEprt : {false, true}) {
        StandInOptions options;
        options.Intruder = true;
        options.RefuseEprt = refuseEprt;
        StandInConsole server(options);
        std::string content = Pattern(100000);
        WriteTextFile(server.Root() + "/game.bin", content);
        auto connection = Open(server);
        ASSERT_TRUE(connection->SetCurrentDirectory("/"));
        // Compared inside EXPECT_TRUE, so a failure prints the short message and not two strings
        // of 100000 bytes.
        EXPECT_TRUE(Download(*connection, "game.bin") == content) << "the download holds other bytes";
        Upload(*connection, "up.bin", content);
        EXPECT_TRUE(ReadWholeFile(server.Root() + "/up.bin") == content);
        connection->Close();
        auto commands = server.Commands();
        bool usedPort = std::any_of(commands.begin(), commands.end(), [](auto& l) { return l.rfind("PORT ", 0) == 0; });
        // Confirms that each round took the intended way; otherwise both could have passed over
        // the same command.
        EXPECT_EQ(usedPort, refuseEprt);
    }
}

TEST(FtpTransfer, ServerKilledMidDownloadThrowsAndLaterCallsFailFast)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    ProftpdServer server;
    // 1 GiB is far more than the socket buffers hold, so the transfer is still running when the
    // server is killed.
    WriteSparseFile(server.Root() + "/big.iso", 1ull << 30);
    // Counted with the server already running and before the client connects, so the difference
    // later on is the client's alone.
    const int socketsBefore = OpenSockets();
    auto connection = Open(server);
    ASSERT_TRUE(connection->SetCurrentDirectory(server.RemotePath("")));
    auto file = connection->OpenFile("big.iso", FtpAccess::Read);
    char buffer[8192];
    ASSERT_GT(file->Read(buffer, sizeof buffer), 0u);
    server.Kill();
    // Bytes that arrived before the kill may still be read, so the loop goes on until the loss
    // shows. A Read returning 0 would end it without an exception and fail the test: a cut-off
    // file must not pass for a complete one.
    EXPECT_THROW(while (file->Read(buffer, sizeof buffer) > 0) {}, InternetException);
    file->Close();
    EXPECT_FALSE(connection->IsUsable());
    // Later calls fail on the connection's own record, without going to the
    // network: it holds no socket any more, and they report the broken
    // connection (a new attempt would end in "cannot connect" or a time-out).
    EXPECT_EQ(OpenSockets(), socketsBefore) << "the broken connection still holds a socket";
    EXPECT_FALSE(connection->SetCurrentDirectory("/"));
    try {
        connection->OpenFile("big.iso", FtpAccess::Read);
        FAIL() << "a transfer opened on a broken connection";
    } catch (const InternetException& error) {
        EXPECT_EQ(error.m_dwError, InternetError::ConnectionAborted) << error.GetErrorMessage();
    }
    // Counted again after the failed calls, to show that neither of them opened a new socket.
    EXPECT_EQ(OpenSockets(), socketsBefore);
    connection->Close();
}

TEST(FtpCommand, RawCommandIsSentInTheCurrentFolder)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    StandInConsole server(StandInOptions::ForConsole("a"));
    MakeFolders(server.Root() + "/E/Games/Harbor");
    auto connection = Open(server);
    ASSERT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor"));
    connection->Command("execute default.xbe");
    // The reply of the raw command does not confuse the next one.
    EXPECT_TRUE(connection->SetCurrentDirectory("/E"));
    connection->Close();
    auto executed = server.Executed();
    ASSERT_EQ(executed.size(), 1u);
    // The folder recorded is the one in force when the command ran, not "/E", which was entered
    // afterwards.
    EXPECT_EQ(executed[0].Folder, "/E/Games/Harbor");
    EXPECT_EQ(executed[0].Argument, "default.xbe");
}

// A CWD to the folder the command just before entered is not sent again;
// after any other command (a listing, a delete, a raw command, a refused
// CWD) it is, so that a folder removed meanwhile is found gone.
TEST(FtpCommand, ACwdIsNotRepeatedIntoTheFolderJustEntered)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    StandInConsole server(StandInOptions::ForConsole("a"));
    MakeFolders(server.Root() + "/E/Games/Harbor/media");
    auto connection = Open(server);
    // Counts the CWD lines the server has received so far, so a call that succeeds without sending
    // anything leaves the number unchanged.
    const auto cwds = [&] {
        int count = 0;
        for (const std::string& line : server.Commands())
            count += line.rfind("CWD ", 0) == 0 ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor"));
    EXPECT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor"));
    EXPECT_EQ(cwds(), 1);
    // The one entry is media. The listing also comes between two changes to the same folder, so
    // the next one is sent and the count goes from 1 to 2.
    EXPECT_EQ(connection->ListCurrentDirectory().size(), 1u);
    EXPECT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor"));
    EXPECT_EQ(cwds(), 2);
    EXPECT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor/media"));
    EXPECT_TRUE(connection->RemoveDirectory("/E/Games/Harbor/media"));
    // The path is the last one entered, but the removal came in between, so the command is sent
    // and refused. Answering from memory would report success for a folder that no longer exists.
    EXPECT_FALSE(connection->SetCurrentDirectory("/E/Games/Harbor/media")) << "the folder is gone";
    EXPECT_FALSE(connection->SetCurrentDirectory("/E/Games/Harbor/media"));
    // Two so far, then one entering media, one refused after the removal, and one more because a
    // refused CWD is not remembered either: five.
    EXPECT_EQ(cwds(), 5);
    connection->Close();
}

} // namespace
