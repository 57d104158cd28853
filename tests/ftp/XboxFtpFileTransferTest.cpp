#include "tests/ftp/ConnectedInGamesFolder.h"

#include "platform/ui/MessageBox.h"
#include "tests/harness/RecordingTransferListener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Kills the server once a file has grown past a size (a power cut during a transfer).
class KillWhenFileGrows {
public:
    KillWhenFileGrows(FtpTestServer& server, std::string path, int64_t size)
        : Watcher([&server, path, size, this] {
              auto deadline = std::chrono::steady_clock::now() + 20s;
              while (!Stop && FileSize(path) < size && std::chrono::steady_clock::now() < deadline)
                  std::this_thread::sleep_for(1ms);
              if (!Stop)
                  server.Kill();
          })
    {
    }
    ~KillWhenFileGrows()
    {
        Stop = true;
        Watcher.join();
    }

private:
    std::atomic<bool> Stop{false};
    std::thread Watcher;
};

class XboxFtpFileTest : public ConnectedInGamesFolder {};

// The bars these events drive are tested with the window (tests/app).
TEST_P(XboxFtpFileTest, EachSizeBothWaysWithItsEvents)
{
    for (uint64_t size : {0, 1, 8192, 8193, 100000}) {
        std::string name = "file " + std::to_string(size) + ".bin";
        std::string source = Local / ("up " + name);
        WritePatternFile(source, size);

        RecordingTransferListener up;
        EXPECT_TRUE(Ftp().UploadFile(source, name, size, up)) << size;
        EXPECT_TRUE(SameFileContent(source, Remote(name))) << size;
        ExpectArrived(up, {name, source, size, TransferDirection::Upload}, size);

        std::string target = Local / ("down " + name);
        RecordingTransferListener down;
        EXPECT_TRUE(Ftp().DownloadFile(name, target, size, down)) << size;
        EXPECT_TRUE(SameFileContent(source, target)) << size;
        ExpectArrived(down, {name, target, size, TransferDirection::Download}, size);
    }
    EXPECT_TRUE(Messages.Texts().empty());
}

// The listed size is told as given; the bytes that moved are the file's.
TEST_P(XboxFtpFileTest, WrongListedSizeStillCopiesWholeAndOverwritesFromTheStart)
{
    WritePatternFile(Remote("a.bin"), 20000);
    std::string target = Local / "a.bin";
    WritePatternFile(target, 90000); // a longer old file
    RecordingTransferListener listener;
    EXPECT_TRUE(Ftp().DownloadFile("a.bin", target, 5, listener));
    EXPECT_TRUE(SameFileContent(Remote("a.bin"), target));
    ExpectArrived(listener, {"a.bin", target, 5, TransferDirection::Download}, 20000);
}

// Every failure ends its file with Failed; only the refusal of the remote
// file has a message. None of them shows a message box.
TEST_P(XboxFtpFileTest, RefusalsAndLocalFailures)
{
    RecordingTransferListener listener;
    auto lastOutcome = [&] { return listener.Last().Result.Outcome; };
    // remote file missing: false, no message
    EXPECT_FALSE(Ftp().DownloadFile("missing.bin", Local / "missing.bin", 10, listener));
    EXPECT_FALSE(PathExists(Local / "missing.bin"));
    EXPECT_EQ(lastOutcome(), TransferOutcome::Failed);
    EXPECT_TRUE(listener.Messages().empty());
    // remote file cannot be created: the message with the server's reply, false
    WriteTextFile(Local / "x.bin", "x");
    EXPECT_FALSE(Ftp().UploadFile(Local / "x.bin", "no such folder/x.bin", 1, listener));
    EXPECT_EQ(lastOutcome(), TransferOutcome::Failed);
    ASSERT_EQ(listener.Messages().size(), 1u);
    EXPECT_EQ(listener.Messages()[0].rfind("Couldn't copy file no such folder/x.bin: 5", 0), 0u)
        << listener.Messages()[0];
    listener.Clear();
    // local file cannot be made or read: false, no message
    WriteTextFile(Remote("a.bin"), "abc");
    EXPECT_FALSE(Ftp().DownloadFile("a.bin", Local / "no folder/a.bin", 3, listener));
    EXPECT_EQ(lastOutcome(), TransferOutcome::Failed);
    EXPECT_FALSE(Ftp().UploadFile(Local / "missing.bin", "b.bin", 3, listener));
    EXPECT_EQ(lastOutcome(), TransferOutcome::Failed);
    EXPECT_TRUE(listener.Messages().empty());
    // local read failing part way (a folder opens, but reading it fails): false,
    // and the remote file that would look complete is taken back
    MakeFolders(Local / "folder.bin");
    EXPECT_FALSE(Ftp().UploadFile(Local / "folder.bin", "folder.bin", 100, listener));
    EXPECT_EQ(lastOutcome(), TransferOutcome::Failed);
    EXPECT_FALSE(PathExists(Remote("folder.bin")));
    // local disk full part way: false, the device is left alone, and the next transfer works
    ASSERT_EQ(::symlink("/dev/full", (Local / "full").c_str()), 0);
    WritePatternFile(Remote("big.bin"), 3u << 20);
    EXPECT_FALSE(Ftp().DownloadFile("big.bin", Local / "full", 3u << 20, listener));
    EXPECT_EQ(lastOutcome(), TransferOutcome::Failed);
    EXPECT_TRUE(PathExists("/dev/full"));
    EXPECT_TRUE(Ftp().DownloadFile("a.bin", Local / "a.bin", 3, listener));
    EXPECT_EQ(lastOutcome(), TransferOutcome::Arrived);
    EXPECT_EQ(ReadWholeFile(Local / "a.bin"), "abc");
    EXPECT_TRUE(listener.Messages().empty());
    EXPECT_EQ(listener.OutOfOrder(), 0);
    EXPECT_TRUE(Messages.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, XboxFtpFileTest, ::testing::Values("proftpd", "console-a", "console-b"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(XboxFtpFileCutShort, ServerKilledMidDownloadLeavesNoFileAndTheProgramGoesOn)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    TempFolder local("quaylift-local");
    MessageRecorder messages;
    auto server = std::make_unique<ProftpdServer>();
    WriteSparseFile(server->Root() + "/big.iso", 1ull << 30);
    TestClient client(*server, "");
    ASSERT_TRUE(client.Ftp->Connect());
    ASSERT_TRUE(client.Ftp->GetConnection()->SetCurrentDirectory(server->RemotePath("")));
    {
        KillWhenFileGrows killer(*server, local / "big.iso", 1 << 20);
        RecordingTransferListener listener;
        EXPECT_FALSE(client.Ftp->DownloadFile("big.iso", local / "big.iso", 1ull << 30, listener));
        // It ended on the broken connection, not by waiting out a time-out.
        const TransferFileResult result = listener.Last().Result;
        EXPECT_EQ(result.Outcome, TransferOutcome::Failed);
        EXPECT_TRUE(result.ConnectionLost);
        EXPECT_EQ(result.Reason.find("timed out"), std::string::npos) << result.Reason;
        EXPECT_TRUE(result.DataStarted);
        EXPECT_TRUE(result.Message.empty()) << result.Message;
    }
    EXPECT_FALSE(PathExists(local / "big.iso")) << "a file cut short was left behind";
    // Later transfers on the dead connection fail at once.
    RecordingTransferListener again;
    EXPECT_FALSE(client.Ftp->DownloadFile("big.iso", local / "again.iso", 1, again));
    EXPECT_EQ(again.Last().Result.Outcome, TransferOutcome::Failed);
    EXPECT_TRUE(again.Last().Result.ConnectionLost);
    EXPECT_TRUE(client.Ftp->Disconnect());
    EXPECT_TRUE(messages.Texts().empty());
}

TEST(XboxFtpFileCutShort, ServerKilledMidUploadFailsAndTheProgramGoesOn)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    TempFolder local("quaylift-local");
    MessageRecorder messages;
    ProftpdServer server;
    WriteSparseFile(local / "big.iso", 1ull << 30);
    TestClient client(server, "");
    ASSERT_TRUE(client.Ftp->Connect());
    ASSERT_TRUE(client.Ftp->GetConnection()->SetCurrentDirectory(server.RemotePath("")));
    {
        KillWhenFileGrows killer(server, server.Root() + "/big.iso", 1 << 20);
        RecordingTransferListener listener;
        EXPECT_FALSE(client.Ftp->UploadFile(local / "big.iso", "big.iso", 1ull << 30, listener));
        EXPECT_EQ(listener.Last().Result.Outcome, TransferOutcome::Failed);
        EXPECT_TRUE(listener.Last().Result.DataStarted);
    }
    EXPECT_TRUE(client.Ftp->Disconnect());
    // A new server, a new Connect: all is well again.
    ProftpdServer next;
    TestClient again(next, "");
    EXPECT_TRUE(again.Ftp->Connect());
    again.Ftp->Disconnect();
}

TEST(XboxFtpFileLarge, OverFourGigabytes)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    const uint64_t size = (4ull << 30) + 8193;
    TempFolder local("quaylift-local");
    ProftpdServer server;
    WriteSparseFile(server.Root() + "/huge.iso", size);
    TestClient client(server, "");
    ASSERT_TRUE(client.Ftp->Connect());
    FileList files;
    client.Ftp->ListFiles(server.RemotePath(""), files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.front().Size, size);

    // The local side is a pipe whose reader counts the bytes: no 4 GiB on disk.
    const std::string pipe = local / "huge.iso";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    uint64_t received = 0;
    std::thread reader([&] {
        int fd = ::open(pipe.c_str(), O_RDONLY);
        std::vector<char> buffer(1 << 20);
        ssize_t got;
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
            received += static_cast<uint64_t>(got);
        ::close(fd);
    });
    RecordingTransferListener listener;
    EXPECT_TRUE(client.Ftp->DownloadFile("huge.iso", pipe, files.front().Size, listener));
    reader.join();
    EXPECT_EQ(received, size);
    // Sizes and counts past 32 bits reach the listener whole (the window's
    // bar for such a file: tests/app).
    ExpectArrived(listener, {"huge.iso", pipe, size, TransferDirection::Download}, size);
    client.Ftp->Disconnect();
}

} // namespace
