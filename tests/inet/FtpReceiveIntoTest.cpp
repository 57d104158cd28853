// Downloads written straight into a file's descriptor (InternetFile::
// ReceiveInto): spliced from the socket, and through the buffer where the
// system cannot splice, on servers that send in different ways.

#include "platform/inet/FtpConnection.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetFile.h"
#include "platform/inet/InternetSession.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"
#include "tests/harness/TestTimeouts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct ReceiveWay {
    const char* Name;
    bool ThroughBuffer;
};

// Make is a function rather than a ready server, so a server starts in SetUp for each test and not
// when the table of parameters is built.
struct ServerCase {
    const char* Name;
    std::function<std::unique_ptr<FtpTestServer>()> Make;
};

// GoogleTest finds this by the argument's type and uses it to print the parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const ServerCase& row, std::ostream* out) { *out << row.Name; }

constexpr ReceiveWay ReceiveWays[] = {{"spliced", false}, {"through the buffer", true}};

// Downloads go the given way while it is alive.
class ScopedReceiveWay {
public:
    explicit ScopedReceiveWay(const ReceiveWay& way) { ReceiveThroughBufferForTests(way.ThroughBuffer); }
    // Goes back to splicing, not to whatever was set before, so these objects must not be nested.
    ~ScopedReceiveWay() { ReceiveThroughBufferForTests(false); }
    ScopedReceiveWay(const ScopedReceiveWay&) = delete;
    ScopedReceiveWay& operator=(const ScopedReceiveWay&) = delete;
};

// A descriptor closed when it goes.
class OpenFile {
public:
    // A failed open is not reported here: Fd is then -1, which the destructor leaves alone. The
    // mode 0644 has effect only with O_CREAT.
    OpenFile(const std::string& path, int flags) : Fd(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {}
    ~OpenFile()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Fd;
};

// What progress was told, in order.
struct ProgressRecord {
    std::vector<uint64_t> Calls;
    // The callback holds a pointer to this record, so the record must stay in place for as long as
    // the callback may be called. It always says to go on.
    std::function<bool(uint64_t)> Continue()
    {
        return [this](uint64_t bytes) {
            Calls.push_back(bytes);
            return true;
        };
    }
};

// Gives each test its own running server, a logged-in connection standing in the server's test
// folder, and a local folder for the downloads.
class ReceiveIntoTest : public ::testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override
    {
        Server = GetParam().Make();
        // The session lasts only until SetUp returns, while the connection made from it is used
        // for the whole test.
        InternetSession session;
        Connection = session.GetFtpConnection(Server->Address(), Server->User(), Server->Password());
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // connection.
        ASSERT_TRUE(Connection->SetCurrentDirectory(Server->RemotePath("")));
    }

    // The file's path on this machine's disk, for writing and comparing directly. Over the
    // connection the tests use the bare name, relative to the folder set in SetUp.
    std::string Remote(const std::string& name) const { return Server->Root() + "/" + name; }

    // Members are destroyed in reverse order, so the connection goes before its server, and the
    // time-outs, set first, hold for the whole life of both.
    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    std::unique_ptr<FtpTestServer> Server;
    std::unique_ptr<FtpConnection> Connection;
    TempFolder Local{"receive-into"};
};

TEST_P(ReceiveIntoTest, EachSizeArrivesWholeWithProgressInPieces)
{
    // An empty file, a single byte, both sides of 64 KiB, exactly one piece, and several pieces
    // with a short rest.
    const uint64_t sizes[] = {0, 1, 65535, 65537, InternetFile::ReceivePiece, 3 * InternetFile::ReceivePiece + 7};
    for (const ReceiveWay& way : ReceiveWays) {
        SCOPED_TRACE(way.Name);
        ScopedReceiveWay receiving(way);
        for (uint64_t size : sizes) {
            const std::string name = "file" + std::to_string(size) + ".bin";
            WritePatternFile(Remote(name), size);
            const std::string target = Local / name;
            ProgressRecord progress;
            {
                // The inner scope closes the descriptor and the remote file before the contents
                // are compared and the next download starts on the same connection.
                OpenFile out(target, O_WRONLY | O_CREAT | O_TRUNC);
                std::unique_ptr<InternetFile> file = Connection->OpenFile(name, FtpAccess::Read);
                ASSERT_NE(file, nullptr) << size;
                EXPECT_EQ(file->ReceiveInto(out.Fd, progress.Continue()), size);
                file->Close();
            }
            EXPECT_TRUE(SameFileContent(Remote(name), target)) << size;
            // Progress gives running totals, so each must be greater than the one before, by one
            // piece at most. Three pieces and 7 bytes therefore need at least four calls, and an
            // empty file must bring none, since a report of 0 would fail the first check.
            uint64_t before = 0;
            for (uint64_t bytes : progress.Calls) {
                EXPECT_GT(bytes, before) << size;
                EXPECT_LE(bytes - before, InternetFile::ReceivePiece) << size;
                before = bytes;
            }
            EXPECT_EQ(before, size) << "the last report is the whole file";
        }
    }
    EXPECT_TRUE(Connection->IsUsable());
}

TEST_P(ReceiveIntoTest, ARestartedDownloadIsWrittenAfterTheBytesKept)
{
    const uint64_t size = 2 * InternetFile::ReceivePiece + 333;
    WritePatternFile(Remote("game.bin"), size);
    for (const ReceiveWay& way : ReceiveWays) {
        SCOPED_TRACE(way.Name);
        ScopedReceiveWay receiving(way);
        // The last offset leaves a single byte to fetch.
        for (uint64_t offset : {uint64_t(1), uint64_t(65536), size - 1}) {
            const std::string target = Local / "game.bin";
            // Puts the first bytes of the real file in place, as an interrupted download would
            // have left them.
            WriteTextFile(target, ReadWholeFile(Remote("game.bin")).substr(0, offset));
            // Opened without O_TRUNC, which would throw away the bytes kept. The descriptor then
            // starts at 0, so it has to be moved to the offset by hand: ReceiveInto writes from
            // the current position.
            OpenFile out(target, O_WRONLY);
            ASSERT_EQ(::lseek(out.Fd, static_cast<off_t>(offset), SEEK_SET), static_cast<off_t>(offset));
            std::unique_ptr<InternetFile> file = Connection->OpenFileAt("game.bin", FtpAccess::Read, offset);
            ASSERT_NE(file, nullptr) << offset;
            // The result counts this transfer only, not the bytes kept: with the offset at size -
            // 1 it is 1. A null progress function is allowed.
            EXPECT_EQ(file->ReceiveInto(out.Fd, nullptr), size - offset);
            file->Close();
            EXPECT_TRUE(SameFileContent(Remote("game.bin"), target)) << offset;
        }
    }
}

TEST_P(ReceiveIntoTest, AFileThatTakesNoSpliceGetsEveryByteThroughTheBuffer)
{
    // The system splices into no file open for appending: the first piece,
    // already in the pipe, and the rest go through the buffer.
    const uint64_t size = 3 * InternetFile::ReceivePiece + 5;
    WritePatternFile(Remote("game.bin"), size);
    const std::string target = Local / "game.bin";
    {
        // O_APPEND alone brings the change of way about, so this test needs no ScopedReceiveWay.
        // Bytes lost or written twice at the change would show in the comparison below.
        OpenFile out(target, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND);
        std::unique_ptr<InternetFile> file = Connection->OpenFile("game.bin", FtpAccess::Read);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->ReceiveInto(out.Fd, nullptr), size);
        file->Close();
    }
    EXPECT_TRUE(SameFileContent(Remote("game.bin"), target));
}

TEST_P(ReceiveIntoTest, AStopOrAFailingDiskEndsTheDownloadAndTheConnectionGoesOn)
{
    // Several pieces, so that much is still to come when the download is ended early.
    const uint64_t size = 6 * InternetFile::ReceivePiece;
    WritePatternFile(Remote("game.bin"), size);
    WriteTextFile(Remote("small.bin"), "abc");
    for (const ReceiveWay& way : ReceiveWays) {
        SCOPED_TRACE(way.Name);
        ScopedReceiveWay receiving(way);
        {
            // Told to stop after the first piece: fewer bytes, and Close
            // gives the rest up.
            OpenFile out(Local / "stopped.bin", O_WRONLY | O_CREAT | O_TRUNC);
            std::unique_ptr<InternetFile> file = Connection->OpenFile("game.bin", FtpAccess::Read);
            ASSERT_NE(file, nullptr);
            const uint64_t got = file->ReceiveInto(out.Fd, [](uint64_t) { return false; });
            EXPECT_GT(got, 0u);
            EXPECT_LT(got, size);
            EXPECT_EQ(static_cast<uint64_t>(FileSize(Local / "stopped.bin")), got) << "what was counted was written";
            file->Close();
        }
        {
            // A file that may not grow past 1 MiB, as on a full disk.
            rlimit saved{};
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
            // Going past the size limit raises SIGXFSZ, which by default ends the process. With
            // the signal ignored, the write fails with EFBIG instead and can be reported as an
            // error.
            auto previous = ::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            // Only the soft limit is lowered; the hard one stays, so the old value can be set
            // again without privileges. The limit holds for the whole process, which is why it is
            // lifted right after the download.
            small.rlim_cur = InternetFile::ReceivePiece;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
            // Stays 0 if no LocalWriteError comes, and the check for EFBIG below then fails.
            int failure = 0;
            {
                OpenFile out(Local / "full.bin", O_WRONLY | O_CREAT | O_TRUNC);
                std::unique_ptr<InternetFile> file = Connection->OpenFile("game.bin", FtpAccess::Read);
                try {
                    file->ReceiveInto(out.Fd, nullptr);
                } catch (const InternetFile::LocalWriteError& error) {
                    failure = error.Errno;
                }
                // Close is called after the failed write too, with the rest of the file not yet
                // received; the connection has to be fit for use afterwards.
                file->Close();
            }
            ::setrlimit(RLIMIT_FSIZE, &saved);
            ::signal(SIGXFSZ, previous);
            EXPECT_EQ(failure, EFBIG);
        }
        ASSERT_TRUE(Connection->IsUsable());
        {
            // A full download on the same connection shows more than IsUsable can: bytes left over
            // from the two abandoned transfers would turn up here in place of "abc".
            OpenFile out(Local / "small.bin", O_WRONLY | O_CREAT | O_TRUNC);
            std::unique_ptr<InternetFile> file = Connection->OpenFile("small.bin", FtpAccess::Read);
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->ReceiveInto(out.Fd, nullptr), 3u);
            file->Close();
        }
        EXPECT_EQ(ReadWholeFile(Local / "small.bin"), "abc");
    }
}

// The last argument makes the server's name part of the test's name, so the names may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, ReceiveIntoTest,
                         ::testing::Values(ServerCase{"proftpd", [] { return std::make_unique<ProftpdServer>(); }},
                                           ServerCase{"vsftpd", [] { return std::make_unique<VsftpdServer>(); }},
                                           ServerCase{"standin", [] { return std::make_unique<StandInConsole>(); }}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A download's waits wake for a block of data, not for each packet; data
// that trickle in more slowly than that, in bursts further apart than a
// block's worth, are no stall: each wait that ends with some bytes there
// goes on with them, both ways, and the file arrives whole.
TEST(ReceiveIntoSlowLink, DataThatTrickleInAreNoStall)
{
    using namespace std::chrono_literals;
    StandInOptions options;
    options.DataRate = 4096;  // bursts of 8 KiB about two seconds apart
    StandInConsole server(options);
    // At 4096 bytes a second, 20000 bytes take nearly five seconds, in bursts of 8192, 8192 and
    // 3616 bytes.
    WritePatternFile(server.Root() + "/slow.bin", 20000);
    TempFolder local("receive-slow");
    for (const ReceiveWay& way : ReceiveWays) {
        SCOPED_TRACE(way.Name);
        ScopedReceiveWay receiving(way);
        // A reply time-out longer than the bursts' gap, far shorter than a
        // block's worth at this rate: the first wait ends with 16 KiB there.
        ScopedInternetTimeouts timeouts(InternetTimeouts{5000ms, 3000ms, 5000ms});
        InternetSession session;
        auto connection = session.GetFtpConnection(server.Address(), server.User(), server.Password());
        ASSERT_TRUE(connection->SetCurrentDirectory(server.RemotePath("")));
        // Each way writes to a file of its own, so the second comparison cannot pass on what the
        // first download left.
        const std::string target = local / (std::string(way.ThroughBuffer ? "through" : "spliced") + ".bin");
        {
            OpenFile out(target, O_WRONLY | O_CREAT | O_TRUNC);
            std::unique_ptr<InternetFile> file = connection->OpenFile("slow.bin", FtpAccess::Read);
            ASSERT_NE(file, nullptr);
            // The braces make an empty progress function, the same as passing nullptr.
            EXPECT_EQ(file->ReceiveInto(out.Fd, {}), 20000u);
            file->Close();
        }
        EXPECT_TRUE(SameFileContent(server.Root() + "/slow.bin", target));
        EXPECT_TRUE(connection->IsUsable());
        // The server is shared by both passes, but each makes its own connection and ends it
        // before the next begins.
        connection->Close();
    }
}

} // namespace
