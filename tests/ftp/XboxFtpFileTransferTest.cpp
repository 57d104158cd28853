#include "tests/ftp/ConnectedInGamesFolder.h"

#include "platform/ui/MessageBox.h"
#include "tests/harness/RecordingTransferWindow.h"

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

TEST_P(XboxFtpFileTest, EachSizeBothWaysWithTheFileBar)
{
    struct SizeCase {
        uint64_t Size;
        int32_t BarTop;
        uint64_t UploadSteps; // local reads: full chunks, then the read that gives 0
    };
    const SizeCase cases[] = {{0, 0, 1}, {1, 0, 2}, {8192, 1, 2}, {8193, 1, 3}, {100000, 12, 14}};
    for (const SizeCase& c : cases) {
        std::string name = "file " + std::to_string(c.Size) + ".bin";
        std::string source = Local / ("up " + name);
        WritePatternFile(source, c.Size);

        uint64_t before = Window.FileBar.ChangeCount();
        EXPECT_TRUE(Ftp().UploadFile(source, name, c.Size, Window)) << c.Size;
        EXPECT_TRUE(SameFileContent(source, Remote(name))) << c.Size;
        ProgressBar::State bar = Window.FileBar.GetState();
        EXPECT_EQ(bar.Lower, 0);
        EXPECT_EQ(bar.Upper, c.BarTop) << c.Size;
        EXPECT_EQ(bar.Step, 1);
        EXPECT_EQ(bar.Position, 0) << "after an upload the bar stands at 0";
        // range, step, one step per read, the final SetPos
        EXPECT_EQ(Window.FileBar.ChangeCount() - before, c.UploadSteps + 3) << c.Size;

        std::string target = Local / ("down " + name);
        before = Window.FileBar.ChangeCount();
        EXPECT_TRUE(Ftp().DownloadFile(name, target, c.Size, Window)) << c.Size;
        EXPECT_TRUE(SameFileContent(source, target)) << c.Size;
        EXPECT_EQ(Window.FileBar.GetState().Upper, c.BarTop);
        EXPECT_GE(Window.FileBar.ChangeCount() - before, c.UploadSteps + 2) << "a step per read, the last (0 bytes) included";
    }
    EXPECT_TRUE(Messages.Texts().empty());
}

TEST_P(XboxFtpFileTest, WrongListedSizeStillCopiesWholeAndOverwritesFromTheStart)
{
    WritePatternFile(Remote("a.bin"), 20000);
    std::string target = Local / "a.bin";
    WritePatternFile(target, 90000); // a longer old file
    EXPECT_TRUE(Ftp().DownloadFile("a.bin", target, 5, Window));
    EXPECT_TRUE(SameFileContent(Remote("a.bin"), target));
    EXPECT_EQ(Window.FileBar.GetState().Upper, 0);
}

TEST_P(XboxFtpFileTest, RefusalsAndLocalFailures)
{
    // remote file missing: false, no message
    EXPECT_FALSE(Ftp().DownloadFile("missing.bin", Local / "missing.bin", 10, Window));
    EXPECT_FALSE(PathExists(Local / "missing.bin"));
    EXPECT_TRUE(Messages.Texts().empty());
    // remote file cannot be created: the message, false
    WriteTextFile(Local / "x.bin", "x");
    EXPECT_FALSE(Ftp().UploadFile(Local / "x.bin", "no such folder/x.bin", 1, Window));
    ASSERT_EQ(Messages.Texts().size(), 1u);
    EXPECT_EQ(Messages.Texts()[0], "Couldn't copy file no such folder/x.bin");
    Messages.Clear();
    // local file cannot be made or read: false, no message
    WriteTextFile(Remote("a.bin"), "abc");
    EXPECT_FALSE(Ftp().DownloadFile("a.bin", Local / "no folder/a.bin", 3, Window));
    EXPECT_FALSE(Ftp().UploadFile(Local / "missing.bin", "b.bin", 3, Window));
    EXPECT_TRUE(Messages.Texts().empty());
    // local read failing part way (a folder opens, but reading it fails): false,
    // and the remote file that would look complete is taken back
    MakeFolders(Local / "folder.bin");
    EXPECT_FALSE(Ftp().UploadFile(Local / "folder.bin", "folder.bin", 100, Window));
    EXPECT_FALSE(PathExists(Remote("folder.bin")));
    // local disk full part way: false, the device is left alone, and the next transfer works
    ASSERT_EQ(::symlink("/dev/full", (Local / "full").c_str()), 0);
    WritePatternFile(Remote("big.bin"), 3u << 20);
    EXPECT_FALSE(Ftp().DownloadFile("big.bin", Local / "full", 3u << 20, Window));
    EXPECT_TRUE(PathExists("/dev/full"));
    EXPECT_TRUE(Ftp().DownloadFile("a.bin", Local / "a.bin", 3, Window));
    EXPECT_EQ(ReadWholeFile(Local / "a.bin"), "abc");
    EXPECT_TRUE(Messages.Texts().empty());
}

// The window's listener, as the window's own transfers use it, with a record
// of how the file ended.
class FinishRecorder : public WindowTransferListener {
public:
    explicit FinishRecorder(TransferWindow& window) : WindowTransferListener(window, 0, true) {}

    void FileFinished(const TransferFileInfo& file, const TransferFileResult& result) override
    {
        Result = result;
        WindowTransferListener::FileFinished(file, result);
    }

    TransferFileResult Result;
};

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
    RecordingTransferWindow window;
    MessageRecorder messages;
    auto server = std::make_unique<ProftpdServer>();
    WriteSparseFile(server->Root() + "/big.iso", 1ull << 30);
    TestClient client(*server, "");
    ASSERT_TRUE(client.Ftp->Connect());
    ASSERT_TRUE(client.Ftp->GetConnection()->SetCurrentDirectory(server->RemotePath("")));
    {
        KillWhenFileGrows killer(*server, local / "big.iso", 1 << 20);
        FinishRecorder listener(window);
        EXPECT_FALSE(client.Ftp->DownloadFile("big.iso", local / "big.iso", 1ull << 30, listener));
        // It ended on the broken connection, not by waiting out a time-out.
        EXPECT_EQ(listener.Result.Outcome, TransferOutcome::Failed);
        EXPECT_TRUE(listener.Result.ConnectionLost);
        EXPECT_EQ(listener.Result.Reason.find("timed out"), std::string::npos) << listener.Result.Reason;
    }
    EXPECT_FALSE(PathExists(local / "big.iso")) << "a file cut short was left behind";
    // Later transfers on the dead connection fail at once.
    EXPECT_FALSE(client.Ftp->DownloadFile("big.iso", local / "again.iso", 1, window));
    EXPECT_TRUE(client.Ftp->Disconnect());
    EXPECT_TRUE(messages.Texts().empty());
}

TEST(XboxFtpFileCutShort, ServerKilledMidUploadFailsAndTheProgramGoesOn)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    TempFolder local("quaylift-local");
    RecordingTransferWindow window;
    MessageRecorder messages;
    ProftpdServer server;
    WriteSparseFile(local / "big.iso", 1ull << 30);
    TestClient client(server, "");
    ASSERT_TRUE(client.Ftp->Connect());
    ASSERT_TRUE(client.Ftp->GetConnection()->SetCurrentDirectory(server.RemotePath("")));
    {
        KillWhenFileGrows killer(server, server.Root() + "/big.iso", 1 << 20);
        EXPECT_FALSE(client.Ftp->UploadFile(local / "big.iso", "big.iso", 1ull << 30, window));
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
    RecordingTransferWindow window;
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
    EXPECT_TRUE(client.Ftp->DownloadFile("huge.iso", pipe, files.front().Size, window));
    reader.join();
    EXPECT_EQ(received, size);
    EXPECT_EQ(window.FileBar.GetState().Upper, int32_t(size / 8192));
    client.Ftp->Disconnect();
}

} // namespace
