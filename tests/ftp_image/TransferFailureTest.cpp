// Failures in the middle of an image's file: the server dies (killed), or
// refuses the rest of the data (its disk full). A message names the file and
// the error, the partial file is taken back where the connection allows it,
// the next file goes on, and nothing ends the program.

#include "ImageUploadSupport.h"

#include "ImageWriter.h"   // tests/xiso
#include "TestSupport.h"   // tests/xiso
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetTimeouts.h"
#include "platform/ui/MessageBox.h"
#include "tests/harness/TestTimeouts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using imagetest::UploadClient;
using xisotest::ManifestLine;
using xisotest::Node;

// Takes a port that a killed server has just let go of and accepts nothing
// on it: a client that tried to connect there again would be held in its
// backlog (and wait for a greeting that never comes), and is counted.
class FreedPortWatch {
public:
    explicit FreedPortWatch(uint16_t port)
    {
        // The killed processes' sockets close as the system reaps them; the
        // deadline only ends a test whose port never came free.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!Listen(port) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    ~FreedPortWatch()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    FreedPortWatch(const FreedPortWatch&) = delete;
    FreedPortWatch& operator=(const FreedPortWatch&) = delete;

    bool Listening() const { return Fd >= 0; }
    // The connections made to the port since it was taken.
    int Connections()
    {
        int count = 0;
        pollfd entry{Fd, POLLIN, 0};
        while (Fd >= 0 && ::poll(&entry, 1, 0) > 0) {
            int client = ::accept(Fd, nullptr, nullptr);
            if (client < 0)
                break;
            ::close(client);
            ++count;
        }
        return count;
    }

private:
    bool Listen(uint16_t port)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 16) == 0) {
            Fd = fd;
            return true;
        }
        if (fd >= 0)
            ::close(fd);
        return false;
    }

    int Fd = -1;
};

// A file of size bytes of zeros (sparse in the image: no memory, no disk).
Node ZeroFile(std::string name, uint32_t size)
{
    Node node = Node::File(std::move(name), std::vector<uint8_t>{});
    node.size = size;
    return node;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

class KilledServer : public ::testing::TestWithParam<std::string> {};

// The server is killed while big.bin streams: its message, then each later
// operation fails at once on the connection known dead, without a new
// transfer and without a new connection: zz.txt fails before any data, B
// cannot be created, the root's own files are skipped because the root can
// no longer be entered. After the kill the server's port is taken by a
// listener that never answers, so that a connection tried again would be
// seen there (and would wait for a greeting, not fail at once).
TEST_P(KilledServer, MidFile)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    xisotest::LargeFileSeeksScope seeks(true);
    std::unique_ptr<FtpTestServer> server = MakeFtpTestServer(GetParam());
    MakeFolders(server->Root() + "/Games");
    UploadClient client(*server);
    ASSERT_TRUE(client.Connect());

    xisotest::ImageWriter writer;
    writer.Build(Node::Dir("", {
        Node::Dir("A", {ZeroFile("big.bin", 1u << 30), Node::File("zz.txt", "zz")}),
        Node::Dir("B", {Node::File("b.txt", "b")}),
        Node::File("r.txt", "r"),
    }));
    TempFolder local("quaylift-killed");
    ASSERT_TRUE(writer.Save(local / "big.iso"));

    std::string game = server->RemotePath("Games/game");
    std::string bigOnDisk = server->Root() + "/Games/game/A/big.bin";
    const uint16_t port = server->Port();
    std::atomic<bool> done{false};
    std::atomic<bool> killed{false};
    std::unique_ptr<FreedPortWatch> watch;
    std::thread killer([&] {
        while (!done.load()) {
            if (FileSize(bigOnDisk) >= (8 << 20)) {
                server->Kill();
                watch = std::make_unique<FreedPortWatch>(port);
                killed.store(true);
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    });

    MessageRecorder messages;
    RecordingTransferListener listener;
    uint64_t count = client.Ftp->UploadImage(game, local / "big.iso", listener);
    done.store(true);
    killer.join();
    ASSERT_TRUE(killed.load()) << "the upload ended before the server could be killed";
    ASSERT_TRUE(watch->Listening()) << "the killed server's port did not come free";
    EXPECT_EQ(watch->Connections(), 0) << "a connection was tried again after the kill";

    EXPECT_TRUE(messages.Texts().empty()) << "the engine showed a message box";
    std::vector<std::string> texts = listener.Messages();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_TRUE(StartsWith(texts[0], "Couldn't copy file big.bin 12030: ")) << texts[0];
    EXPECT_TRUE(StartsWith(texts[1], "Couldn't copy file zz.txt 12030: ")) << texts[1];
    EXPECT_EQ(texts[2], "Couldn't create directory " + game + "/B on remote disk");
    EXPECT_EQ(listener.Names(), (std::vector<std::string>{"big.bin", "zz.txt"}));
    EXPECT_EQ(count, (1u << 30) + 2u) << "both files of A were attempted";
    const auto files = listener.Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].Result.Outcome, TransferOutcome::Failed);
    EXPECT_TRUE(files[0].Result.DataStarted) << "big.bin was cut short, not refused";
    EXPECT_TRUE(files[0].Result.ConnectionLost);
    EXPECT_EQ(files[1].Result.Outcome, TransferOutcome::Failed);
    EXPECT_FALSE(files[1].Result.DataStarted) << "zz.txt failed before any data";
    EXPECT_TRUE(files[1].Moves.empty()) << "zz.txt moved bytes";
    EXPECT_TRUE(files[1].Finished);
    EXPECT_EQ(listener.OutOfOrder(), 0);
    EXPECT_FALSE(client.Ftp->GetConnection()->IsUsable());
    EXPECT_TRUE(client.Ftp->Disconnect());
}

INSTANTIATE_TEST_SUITE_P(Servers, KilledServer, ::testing::Values("standin", "proftpd"));

// The stand-in's process may write no file beyond a limit (as a full disk
// would refuse the rest): the server fails the transfer of big.bin. Python
// ignores SIGXFSZ, so the stand-in's write fails with EFBIG and it answers
// "426 ...; transfer aborted.".
class LimitedStandIn : public StandInConsole {
public:
    void LimitFileSize(rlim_t bytes)
    {
        rlimit limit{bytes, bytes};
        if (::prlimit(Process->Pid(), RLIMIT_FSIZE, &limit, nullptr) != 0)
            throw std::runtime_error("prlimit failed");
    }
};

struct RefusedCase {
    const char* What;
    rlim_t Limit;
    std::size_t Size;
    bool TakenBack;
    std::vector<std::string> Starts;   // of the messages, in order
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.What; }

class RefusedData : public ::testing::TestWithParam<RefusedCase> {};

// Small: the whole file is sent before the server fails it; its "426 ..."
// comes on the control connection, which stays usable: the partial file is
// deleted and next.txt goes on. Large: the server aborts the data connection
// while the client still sends; the client reads the server's reply before it
// decides, and that "426 ..." keeps the connection usable too: the same.
TEST_P(RefusedData, PartialFileAndTheNextFile)
{
    const RefusedCase& c = GetParam();
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    xisotest::LargeFileSeeksScope seeks(true);
    LimitedStandIn server;
    MakeFolders(server.Root() + "/Games");
    UploadClient client(server);
    ASSERT_TRUE(client.Connect());
    server.LimitFileSize(c.Limit);

    Node root = Node::Dir("", {Node::File("big.bin", xisotest::PatternBytes(c.Size, 7)), Node::File("next.txt", "next")});
    xisotest::ImageWriter writer;
    writer.Build(root);
    TempFolder local("quaylift-refused");
    ASSERT_TRUE(writer.Save(local / "refused.iso"));

    MessageRecorder messages;
    RecordingTransferListener listener;
    uint64_t count = client.Ftp->UploadImage(server.RemotePath("Games/game"), local / "refused.iso", listener);
    EXPECT_EQ(count, c.Size + 4);

    EXPECT_TRUE(messages.Texts().empty()) << "the engine showed a message box";
    std::vector<std::string> texts = listener.Messages();
    ASSERT_EQ(texts.size(), c.Starts.size()) << (texts.empty() ? "" : texts[0]);
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_TRUE(StartsWith(texts[i], c.Starts[i])) << texts[i];
    EXPECT_EQ(PathExists(server.Root() + "/Games/game/big.bin"), !c.TakenBack);
    EXPECT_EQ(ReadWholeFile(server.Root() + "/Games/game/next.txt"), c.TakenBack ? "next" : "");
    EXPECT_EQ(listener.Names(), (std::vector<std::string>{"big.bin", "next.txt"}));
    const auto files = listener.Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].Result.Outcome, TransferOutcome::Failed);
    EXPECT_TRUE(files[0].Result.DataStarted);
    EXPECT_EQ(files[1].Result.Outcome, c.TakenBack ? TransferOutcome::Arrived : TransferOutcome::Failed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedData,
    ::testing::Values(
        // 12 KiB go out in one send, within the socket's first buffer, before
        // the server can read any of it.
        RefusedCase{"failed at the end", 4 << 10, 12 << 10, true,
                    {"Couldn't copy file big.bin 12003: 426 "}},
        RefusedCase{"aborted mid-file", 1 << 20, 32 << 20, true,
                    {"Couldn't copy file big.bin 12003: 426 "}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.index == 0 ? "FailedAtTheEnd" : "AbortedMidFile"; });

} // namespace
