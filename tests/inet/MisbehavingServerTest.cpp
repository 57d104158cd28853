// The FTP client against a server that misbehaves on purpose
// (tests/harness/misbehaving_server.py): what each fault does to a call.

#include "platform/inet/FtpConnection.h"
#include "platform/inet/FtpFileFind.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetFile.h"
#include "platform/inet/InternetSession.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TestTimeouts.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>

// Under a sanitizer the probe's memory is mostly the sanitizer's own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUAYLIFT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// Some compilers announce a sanitizer through predefined macros, others through __has_feature. The
// __has_feature calls sit in an #if of their own, nested under the defined() check, because a
// preprocessor without __has_feature could not parse them even behind a false condition on the
// same line.
#define QUAYLIFT_SANITIZED 1
#endif
#endif

namespace {

using namespace std::chrono_literals;

#ifdef QUAYLIFT_SANITIZED
// False leaves out the 64 MiB comparison in MemoryBoundTest and nothing else: the probe still runs
// there, and its outcome and a readable peak are still checked.
constexpr bool PeakMemoryMeans = false;
#else
constexpr bool PeakMemoryMeans = true;
#endif

// Logs in and hands the connection to the caller. Greeting, USER and PASS are all dealt with in
// here, so a fault in one of those replies is thrown from this call, and a test that expects it
// must have Open inside its try block.
std::unique_ptr<FtpConnection> Open(const FtpTestServer& server)
{
    // The session ends with this function while the connection is used long after, so the tests
    // rely on a connection that does not need its session to stay alive.
    InternetSession session;
    return session.GetFtpConnection(server.Address(), server.User(), server.Password());
}

// Reads a remote file to its end and returns its bytes. Nothing is caught here: a failure in
// opening, reading or closing reaches the calling test, so a transfer cut short cannot pass for a
// shorter file.
std::string Download(FtpConnection& connection, const std::string& name)
{
    auto file = connection.OpenFile(name, FtpAccess::Read);
    std::string content;
    char buffer[8192];
    // Read returns the number of bytes it stored, and 0 ends the loop. Only that many bytes are
    // appended, because the rest of the buffer may still hold an earlier block.
    while (size_t got = file->Read(buffer, sizeof buffer))
        content.append(buffer, got);
    file->Close();
    return content;
}

// Gives the entry names in sorted order, so that tests do not depend on the order in which the
// server lists a folder. Lists compared with the result must be written in that same byte order,
// capitals before small letters.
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
    // The sizes matter to other tests: 3000 bytes is what the first listing test expects and what
    // the short (1500) and long (4000) downloads are measured against. Harbor itself must hold
    // exactly two entries, default.xbe and media, since several tests count or name them.
    WriteTextFile(server.Root() + "/E/Games/Harbor/default.xbe", std::string(3000, 'x'));
    WriteTextFile(server.Root() + "/E/Games/Harbor/media/intro.wmv", std::string(100, 'm'));
}

// The control case: with default options the server has to list, download, create a folder and log
// in normally. If this fails, the results of the fault tests below say little about the client.
TEST(MisbehavingServer, WithoutAFaultItIsAnOrdinaryServer)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    MisbehavingServer server;
    MakeGame(server);
    auto connection = Open(server);
    ASSERT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor"));
    auto entries = connection->ListCurrentDirectory();
    // The order of a listing is the server's affair. Sorting by name puts default.xbe before
    // media, so the two index checks below are stable.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.Name < b.Name; });
    ASSERT_EQ(entries.size(), 2u);
    // The expected entry borrows the date of the entry it is compared with, so name, kind and size
    // are checked while the date, which depends on when the file was written, cannot fail the
    // test.
    EXPECT_EQ(entries[0], (FtpListEntry{"default.xbe", false, 3000, entries[0].Date}));
    EXPECT_EQ(entries[1], (FtpListEntry{"media", true, 0, entries[1].Date}));
    EXPECT_EQ(Download(*connection, "default.xbe"), std::string(3000, 'x'));
    EXPECT_TRUE(connection->CreateDirectory("/E/Games/New"));
    EXPECT_TRUE(PathExists(server.Root() + "/E/Games/New"));
    connection->Close();
    auto commands = server.Commands();
    // The server's log shows the password masked, so this finds out that a PASS command was sent
    // without the password appearing in the test.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "PASS ***"), commands.end());
}

// The client lists names as the server sends them (the callers decide what
// a usable game name is); only a line without a name is no entry. The
// server follows such names as paths, so a test can lay bait where they lead.
TEST(MisbehavingServer, BadNamesComeThroughTheListingAsSent)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    for (bool asFiles : {false, true}) {
        MisbehavingOptions options;
        options.Fault = Misbehaviour::BadNames;
        // The fault is tied to the one folder /E/Games. The listing of /E/Games/Harbor at the end
        // of the loop has to come back clean on the same connection.
        options.FaultPath = "/E/Games";
        options.BadNamesAreFiles = asFiles;
        MisbehavingServer server(options);
        MakeGame(server);
        WriteTextFile(server.Root() + "/E/escape", "bait!");
        auto connection = Open(server);
        ASSERT_TRUE(connection->SetCurrentDirectory("/E/Games"));
        auto entries = connection->ListCurrentDirectory();
        // Written in the byte order that Names produces: '.' sorts before 'H', capitals before
        // small letters, '/' before '\', and the run of n before "nul". The last name is built
        // with an explicit length of 5 because it holds a zero byte; without the length it would
        // end after "nul".
        std::vector<std::string> expected{".", "..", "../escape", "Harbor", "a/b", "a\\b", std::string(300, 'n'),
                                          std::string("nul\0x", 5)};
        EXPECT_EQ(Names(entries), expected) << asFiles;
        for (const FtpListEntry& entry : entries)
            if (entry.Name != "Harbor") {
                // Harbor is the real folder and stays a directory in both rounds. The other names
                // are made up by the server, which lists them as files or as folders according to
                // BadNamesAreFiles.
                EXPECT_EQ(entry.IsDirectory, !asFiles) << entry.Name;
            }
        // From /E/Games the name leads to /E/escape, where the bait was written. Getting its
        // content back shows that the client passes the name on unchanged and does not strip or
        // refuse the "..".
        EXPECT_EQ(Download(*connection, "../escape"), "bait!");
        ASSERT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor"));
        EXPECT_EQ(Names(connection->ListCurrentDirectory()), (std::vector<std::string>{"default.xbe", "media"}));
    }
}

// Replies that never come whole: each call fails on its own deadline (a
// call that waited per line instead would never return), or on the bounds
// of a reply, and says which.
struct ReplyCase {
    const char* What;
    Misbehaviour Fault;
    // Either an FTP command or the word "greeting", which stands for the reply the server sends
    // unasked on connecting.
    const char* Command;     // whose reply misbehaves
    uint32_t Error;          // what the failing call throws
    // A part of the message, not the whole. It tells apart failures that share an error number,
    // such as a reply that is too long and a line that is too long.
    const char* TextPart;
};

class ReplyFaultTest : public ::testing::TestWithParam<ReplyCase> {};

// Walks through login, CWD and LIST inside one try block, since the row decides which of these
// steps meets the fault. Steps before the faulty one must succeed; getting past the last one is
// itself a failure.
TEST_P(ReplyFaultTest, TheCallFailsAndSaysWhy)
{
    const ReplyCase& c = GetParam();
    // Only a case that ends in a time-out waits for one.
    ScopedInternetTimeouts timeouts(c.Error == InternetError::Timeout ? InternetTimeouts{1s, 1s} : PatientTimeouts());
    MisbehavingOptions options;
    options.Fault = c.Fault;
    options.FaultCommand = c.Command;
    // With a line every 100 ms and a limit of 1 s, about ten lines arrive before the deadline. A
    // limit that started afresh with each line would not run out. The "within 1 s" texts in the
    // table depend on the 1 s chosen above, so the two must change together.
    options.TrickleMs = 100; // each line well within the time-out; the reply never ends
    MisbehavingServer server(options);
    MakeGame(server);
    try {
        auto connection = Open(server);
        ASSERT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor")) << c.What;
        connection->ListCurrentDirectory();
        FAIL() << c.What << ": no failure";
    } catch (const InternetException& error) {
        EXPECT_EQ(error.m_dwError, c.Error) << c.What << ": " << error.GetErrorMessage();
        EXPECT_NE(error.GetErrorMessage().find(c.TextPart), std::string::npos) << c.What << ": " << error.GetErrorMessage();
    }
}

// The rows cover two kinds of end: time-outs, for replies that trickle or never start, and size
// bounds, for replies that flood. A 60 KB line is already over the 8192-byte line bound, so it
// fails on that and not on the 65536-byte bound for the whole reply. Tests are named by index
// because GoogleTest does not accept the spaces and commas of What in a name; moving a row
// therefore renames its test.
INSTANTIATE_TEST_SUITE_P(Faults, ReplyFaultTest, ::testing::Values(
    ReplyCase{"greeting one line every 100 ms", Misbehaviour::Trickle, "greeting", InternetError::Timeout,
              "greeting was not complete within 1 s"},
    ReplyCase{"no greeting", Misbehaviour::Silent, "greeting", InternetError::Timeout, "did not answer within 1 s"},
    ReplyCase{"USER reply one line every 100 ms", Misbehaviour::Trickle, "USER", InternetError::Timeout,
              "reply was not complete within 1 s"},
    ReplyCase{"LIST completion one line every 100 ms", Misbehaviour::Trickle, "LIST", InternetError::Timeout,
              "reply was not complete within 1 s"},
    ReplyCase{"endless greeting", Misbehaviour::EndlessReply, "greeting", InternetError::ExtendedError,
              "reply is longer than 65536 bytes: 220-yyy"},
    ReplyCase{"endless LIST completion", Misbehaviour::EndlessReply, "LIST", InternetError::ExtendedError,
              "reply is longer than 65536 bytes: 226-yyy"},
    ReplyCase{"60 KB lines", Misbehaviour::LongLines, "greeting", InternetError::ExtendedError,
              "holds a line longer than 8192 bytes"},
    ReplyCase{"a line without end", Misbehaviour::EndlessLine, "PASS", InternetError::ExtendedError,
              "holds a line longer than 8192 bytes"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A slow server that does finish its replies within the time-out is served.
TEST(MisbehavingServer, ASlowReplyThatEndsInTimeIsRead)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    for (const char* command : {"greeting", "CWD"}) {
        MisbehavingOptions options;
        options.Fault = Misbehaviour::Trickle;
        options.FaultCommand = command;
        options.TrickleMs = 50;
        options.TrickleLines = 4;
        MisbehavingServer server(options);
        MakeGame(server);
        auto connection = Open(server);
        EXPECT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor")) << command;
        EXPECT_EQ(connection->ListCurrentDirectory().size(), 2u) << command;
    }
}

// A completion that comes before its data connection (through a relay that
// passes the control line first) is no empty listing and no empty file: the
// connection the server announced is waited for, and its data read whole.
TEST(MisbehavingServer, ACompletionBeforeItsDataConnectionStillBringsTheData)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    MisbehavingOptions options;
    options.Fault = Misbehaviour::LateData;
    MisbehavingServer server(options);
    MakeGame(server);
    auto connection = Open(server);
    ASSERT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor"));
    EXPECT_EQ(Names(connection->ListCurrentDirectory()), (std::vector<std::string>{"default.xbe", "media"}));
    EXPECT_EQ(Download(*connection, "default.xbe"), std::string(3000, 'x'));
    ASSERT_TRUE(connection->SetCurrentDirectory("media"));
    // The finder and the download after it take the same late data path as the direct listing,
    // here in a second folder, so the wait has to work repeatedly on one connection.
    FtpFileFind finder(*connection);
    ASSERT_TRUE(finder.FindFile("*"));
    finder.FindNextFile();
    EXPECT_EQ(finder.GetFileName(), "intro.wmv");
    EXPECT_EQ(Download(*connection, "intro.wmv"), std::string(100, 'm'));
}

// One that does not come within the wait for an active data connection
// fails, listing and download alike, and the connection goes on.
TEST(MisbehavingServer, AnAnnouncedDataConnectionThatNeverComesFails)
{
    // The third value is the wait for the data connection. At 200 ms it runs out well before the
    // server connects after 800 ms, while the two limits of 30 s are far too long to be what ends
    // the call.
    ScopedInternetTimeouts timeouts(InternetTimeouts{30s, 30s, 200ms});
    MisbehavingOptions options;
    options.Fault = Misbehaviour::LateData;
    options.LateMs = 800;
    MisbehavingServer server(options);
    MakeGame(server);
    auto connection = Open(server);
    ASSERT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor"));
    for (const char* what : {"listing", "download"}) {
        try {
            // Comparing with a std::string compares the text; two const char pointers would be
            // compared by address.
            if (what == std::string("listing"))
                connection->ListCurrentDirectory();
            else
                Download(*connection, "default.xbe");
            ADD_FAILURE() << what << ": no failure";
        } catch (const InternetException& error) {
            EXPECT_EQ(error.m_dwError, InternetError::ExtendedError) << what;
            EXPECT_EQ(error.GetErrorMessage(),
                      "The server reported the transfer complete, but its data connection never came.")
                << what;
        }
        // A CWD that succeeds shows that commands and replies are still in step. It is also needed
        // for the second round, which must start from a connection the first failure has not
        // spoiled.
        EXPECT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor")) << what << ": the connection did not go on";
    }
}

// Listings that fail are told apart from an empty folder, by
// ListCurrentDirectory (it throws) and by FtpFileFind (ListingFailed).
struct ListingCase {
    const char* What;
    // Runs after the test has set FaultPath, so a row adds its fault to options already aimed at
    // the Harbor folder and may change any of them.
    std::function<void(MisbehavingOptions&)> Setup;
    uint32_t Error;
    const char* TextPart;
    bool StaysUsable; // the connection goes on after the failure
};

class ListingFaultTest : public ::testing::TestWithParam<ListingCase> {};

// Lists an empty folder first and the faulty one second, then repeats the faulty one through
// FtpFileFind on another connection. FindFile returns false for both an empty folder and a failed
// listing, so ListingFailed is what a caller has to ask to tell them apart.
TEST_P(ListingFaultTest, FailsUnlikeAnEmptyFolder)
{
    const ListingCase& c = GetParam();
    // Only a case that ends in a time-out waits for one.
    ScopedInternetTimeouts timeouts(c.Error == InternetError::Timeout ? InternetTimeouts{2s, 1s} : PatientTimeouts());
    MisbehavingOptions options;
    options.FaultPath = "/E/Games/Harbor";
    c.Setup(options);
    MisbehavingServer server(options);
    MakeGame(server);
    MakeFolders(server.Root() + "/E/Empty");
    auto connection = Open(server);

    // An empty folder, on the same connection, before the fault.
    ASSERT_TRUE(connection->SetCurrentDirectory("/E/Empty"));
    // With PortRefused no folder can be listed, not even the empty one, so this comparison is left
    // out for that row.
    if (c.Setup && options.Fault != Misbehaviour::PortRefused) {
        EXPECT_TRUE(connection->ListCurrentDirectory().empty());
        FtpFileFind empty(*connection);
        EXPECT_FALSE(empty.FindFile("*"));
        EXPECT_FALSE(empty.ListingFailed()) << c.What << ": an empty folder counted as failed";
    }

    ASSERT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor")) << c.What;
    try {
        auto entries = connection->ListCurrentDirectory();
        FAIL() << c.What << ": listed " << entries.size() << " entries";
    } catch (const InternetException& error) {
        EXPECT_EQ(error.m_dwError, c.Error) << c.What << ": " << error.GetErrorMessage();
        EXPECT_NE(error.GetErrorMessage().find(c.TextPart), std::string::npos) << c.What << ": " << error.GetErrorMessage();
    }
    // In this table the time-out is the one failure that ends the connection: a late reply could
    // otherwise be taken for the answer to the next command. Refusals and exceeded bounds leave it
    // usable.
    EXPECT_EQ(connection->IsUsable(), c.StaysUsable) << c.What;

    // The same through the finder, on a fresh connection.
    auto again = Open(server);
    ASSERT_TRUE(again->SetCurrentDirectory("/E/Games/Harbor"));
    // The finder does not throw on a failed listing. It keeps the exception, and LastError must
    // give the same error number that ListCurrentDirectory threw.
    FtpFileFind finder(*again);
    EXPECT_FALSE(finder.FindFile("*")) << c.What;
    EXPECT_TRUE(finder.ListingFailed()) << c.What;
    ASSERT_TRUE(finder.LastError().has_value());
    EXPECT_EQ(finder.LastError()->m_dwError, c.Error) << c.What;
    if (c.StaysUsable) {
        EXPECT_TRUE(again->SetCurrentDirectory("/E/Games")) << c.What << ": the connection did not go on";
        if (options.Fault == Misbehaviour::PortRefused)
            return; // it hits every folder
        // The same finder object is used again on purpose: a successful FindFile must clear the
        // failure kept from the one before.
        EXPECT_TRUE(finder.FindFile("*")) << c.What << ": a good folder could not be listed after the fault";
        EXPECT_FALSE(finder.ListingFailed());
    }
}

// The three HugeListing rows differ in line length so that each meets another bound first. With
// 1000-byte lines, 16 MiB (16777216 bytes) is reached after about 16800 entries, far below 100000;
// with 61440-byte lines the 4096-byte line bound stops the very first one. Changing a bound or
// LineBytes can shift which message appears.
INSTANTIATE_TEST_SUITE_P(Faults, ListingFaultTest, ::testing::Values(
    ListingCase{"LIST refused", [](auto& o) { o.Fault = Misbehaviour::ListRefused; }, InternetError::ExtendedError,
                "550 Permission denied.", true},
    ListingCase{"LIST refused with 450", [](auto& o) { o.Fault = Misbehaviour::ListRefused; o.RefuseCode = 450; },
                InternetError::ExtendedError, "450", true},
    ListingCase{"LIST stalls", [](auto& o) { o.Fault = Misbehaviour::ListStall; }, InternetError::Timeout, "timed out",
                false},
    ListingCase{"data connection from a foreign peer", [](auto& o) { o.Fault = Misbehaviour::ForeignPeer; },
                InternetError::ExtendedError,
                "The data connection did not come from the server (a connection from 127.0.0.2 was refused).", true},
    ListingCase{"PORT and EPRT refused, no passive mode",
                [](auto& o) { o.Fault = Misbehaviour::PortRefused; o.RefusePasv = true; },
                InternetError::CannotConnect, "could not open a data connection to this PC", true},
    ListingCase{"more entries than the bound", [](auto& o) { o.Fault = Misbehaviour::HugeListing; },
                InternetError::ExtendedError, "listing has more than 100000 entries", true},
    ListingCase{"more bytes than the bound",
                [](auto& o) { o.Fault = Misbehaviour::HugeListing; o.LineBytes = 1000; },
                InternetError::ExtendedError, "listing is larger than 16 MiB", true},
    ListingCase{"60 KB listing lines",
                [](auto& o) { o.Fault = Misbehaviour::HugeListing; o.LineBytes = 61440; },
                InternetError::ExtendedError, "listing holds a line longer than 4096 bytes", true}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Downloads from a faulty server: a transfer that did not come over the
// server's own data connection fails; one cut short throws on Read; sizes
// other than the listed one are the callers' to judge.
struct DownloadCase {
    const char* What;
    Misbehaviour Fault;
    bool OpenThrows;
    bool ReadThrows;
    // Compared only when neither opening nor reading throws, so the zeros in the throwing rows are
    // placeholders and not expected sizes.
    size_t Bytes;     // what arrives when nothing throws
    bool StaysUsable;
};

class DownloadFaultTest : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(DownloadFaultTest, IsNeverAQuietEmptyFile)
{
    const DownloadCase& c = GetParam();
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    MisbehavingOptions options;
    options.Fault = c.Fault;
    options.FaultPath = "/E/Games/Harbor/default.xbe";
    MisbehavingServer server(options);
    MakeGame(server);
    auto connection = Open(server);
    ASSERT_TRUE(connection->SetCurrentDirectory("/E/Games/Harbor"));
    bool openThrew = false, readThrew = false;
    std::string content;
    // Two nested try blocks tell where the failure surfaced. The inner one swallows what Read
    // throws, so the outer flag is set by a failed opening alone. The file is destroyed at the end
    // of the outer block, before the connection is asked whether it is still usable.
    try {
        auto file = connection->OpenFile("default.xbe", FtpAccess::Read);
        try {
            char buffer[8192];
            while (size_t got = file->Read(buffer, sizeof buffer))
                content.append(buffer, got);
        } catch (const InternetException&) {
            readThrew = true;
        }
    } catch (const InternetException& error) {
        openThrew = true;
        if (c.Fault == Misbehaviour::ForeignPeer) {
            EXPECT_EQ(error.m_dwError, InternetError::ExtendedError);
            EXPECT_NE(error.GetErrorMessage().find("did not come from the server"), std::string::npos)
                << error.GetErrorMessage();
        }
    }
    EXPECT_EQ(openThrew, c.OpenThrows) << c.What;
    EXPECT_EQ(readThrew, c.ReadThrows) << c.What;
    if (!c.OpenThrows && !c.ReadThrows) {
        EXPECT_EQ(content.size(), c.Bytes) << c.What;
    }
    EXPECT_EQ(connection->IsUsable(), c.StaysUsable) << c.What;
    if (c.StaysUsable) {
        // The path is relative, so this also shows that the failed download left the server in the
        // Harbor folder.
        ASSERT_TRUE(connection->SetCurrentDirectory("media"));
        EXPECT_EQ(Download(*connection, "intro.wmv"), std::string(100, 'm')) << c.What << ": the next download failed";
    }
}

// The short and long rows deliver 1500 and 4000 bytes of a file listed with 3000 and must not
// throw: a 226 reply counts as success whatever the size. After a 426 the connection goes on,
// because the server has answered; after a drop there is nothing left to go on with.
INSTANTIATE_TEST_SUITE_P(Faults, DownloadFaultTest, ::testing::Values(
    DownloadCase{"foreign peer, then 226", Misbehaviour::ForeignPeer, true, false, 0, true},
    DownloadCase{"426 part way", Misbehaviour::Retr426, false, true, 0, true},
    DownloadCase{"connection dropped part way", Misbehaviour::RetrDrop, false, true, 0, false},
    DownloadCase{"fewer bytes, then 226", Misbehaviour::RetrShort, false, false, 1500, true},
    DownloadCase{"more bytes, then 226", Misbehaviour::RetrLong, false, false, 4000, true}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// What the probe process said: "OK <n>" or "ERROR <number> <text>", and its peak.
struct ProbeResult {
    std::string Outcome;
    // Stays -1 when the probe could not be started or printed no peak. The probe itself prints -1
    // when it cannot read its peak, so one check for a value above 0 covers these cases.
    long PeakKilobytes = -1;
};

// Runs the probe program as a child process and collects what it prints. Peak memory is counted
// for a whole process and does not go down, so measuring inside the test program would mix in
// GoogleTest and the tests run before.
ProbeResult RunProbe(const FtpTestServer& server, const std::string& action, const std::string& folder)
{
    // Seven arguments after the program name, in the order the probe expects; with any other
    // number it prints its usage to stderr and no outcome. The last two are the connect and reply
    // limits in milliseconds, long enough for a bound to be met first.
    std::vector<std::string> argv{QUAYLIFT_MEMORY_PROBE, server.Address(), server.User(), server.Password(),
                                  action, folder, "30000", "30000"};
    // execv wants a null-terminated array of writable char pointers. These point into the strings
    // of argv, which must therefore stay alive and unchanged until the child has called execv.
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    // The child puts the pipe in place of its standard output and becomes the probe. If execv
    // fails it leaves by _exit, which skips the exit handlers and buffered output it inherited
    // from the test program; the parent then sees empty output.
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got;
    // Reading ends when the last write end of the pipe is closed, which is why the parent closed
    // its own copy first; with that left open the loop would wait forever. The output is drained
    // before waitpid, so the child cannot block on a full pipe while the parent waits for it to
    // exit.
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ProbeResult result;
    std::istringstream lines(output);
    std::string line;
    // "PEAK_KB 20480" gives 20480, the prefix being 8 characters long. Any other line becomes the
    // outcome and replaces the one before, so the probe's outcome has to fit on one line.
    while (std::getline(lines, line)) {
        if (line.rfind("PEAK_KB ", 0) == 0)
            result.PeakKilobytes = std::stol(line.substr(8));
        else
            result.Outcome = line;
    }
    return result;
}

// Whatever the server sends, the program stays small and the call fails.
struct MemoryCase {
    const char* What;
    std::function<void(MisbehavingOptions&)> Setup;
    // With "login" the probe connects and closes without listing, so the failure has to come from
    // a reply; "list" goes on to CWD and LIST.
    const char* Action;
    const char* OutcomePart;
};

class MemoryBoundTest : public ::testing::TestWithParam<MemoryCase> {};

// The outcome is checked as well as the peak, since a probe that failed early for some other
// reason would also stay small. The text shows that the intended bound stopped it.
TEST_P(MemoryBoundTest, PeakStaysUnder64MegabytesAndTheCallFails)
{
    const MemoryCase& c = GetParam();
    MisbehavingOptions options;
    c.Setup(options);
    MisbehavingServer server(options);
    MakeGame(server);
    ProbeResult result = RunProbe(server, c.Action, "/E/Games/Harbor");
    EXPECT_EQ(result.Outcome.rfind("ERROR ", 0), 0u) << c.What << ": " << result.Outcome;
    EXPECT_NE(result.Outcome.find(c.OutcomePart), std::string::npos) << c.What << ": " << result.Outcome;
    ASSERT_GT(result.PeakKilobytes, 0) << c.What;
    if (PeakMemoryMeans) {
        // Both sides are in KiB: 64 * 1024 is 65536. A client that stored a 200 MB listing before
        // checking it would end far above this.
        EXPECT_LT(result.PeakKilobytes, 64 * 1024) << c.What;
    }
    std::printf("%s: peak %ld KiB\n", c.What, result.PeakKilobytes);
}

// Each row repeats a fault from the tables above, this time to measure its cost. The three listing
// rows again stop at different bounds (entries, total bytes, line length), so each of these checks
// has to act while data is still arriving.
INSTANTIATE_TEST_SUITE_P(Faults, MemoryBoundTest, ::testing::Values(
    MemoryCase{"endless multi-line greeting", [](auto& o) { o.Fault = Misbehaviour::EndlessReply; }, "login",
               "longer than 65536 bytes"},
    MemoryCase{"60 KB reply lines", [](auto& o) { o.Fault = Misbehaviour::LongLines; }, "login",
               "line longer than 8192 bytes"},
    MemoryCase{"200 MB listing", [](auto& o) { o.Fault = Misbehaviour::HugeListing; }, "list",
               "more than 100000 entries"},
    MemoryCase{"200 MB listing of 1000-byte lines",
               [](auto& o) { o.Fault = Misbehaviour::HugeListing; o.LineBytes = 1000; }, "list", "larger than 16 MiB"},
    MemoryCase{"200 MB listing of 60 KB lines",
               [](auto& o) { o.Fault = Misbehaviour::HugeListing; o.LineBytes = 61440; }, "list",
               "line longer than 4096 bytes"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

} // namespace
