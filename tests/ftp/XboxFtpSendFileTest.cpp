// Uploads sent from the local file's descriptor in large pieces, both ways
// (copied, as to a server on this machine, and by reference, as to one
// elsewhere), downloads received in large blocks: the bytes arrive whole,
// the file bar keeps one step per 8192 bytes however the bytes are batched,
// and a file that grows or shrinks while it is sent arrives as it stood when
// the send reached its end.

#include "tests/ftp/ConnectedInGamesFolder.h"

#include "ftp/TransferWindow.h"
#include "platform/inet/InternetFile.h"
#include "platform/ui/MessageBox.h"
#include "tests/harness/RecordingTransferWindow.h"
#include "tests/harness/UploadSendWays.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

constexpr uint64_t Piece = InternetFile::SendPiece;

uint64_t BlocksBegun(uint64_t bytes)
{
    return (bytes + 8191) / 8192;
}

// The window's listener, with a record of every BytesMoved and a hook after it.
class WatchingListener : public WindowTransferListener {
public:
    explicit WatchingListener(TransferWindow& window) : WindowTransferListener(window, 0, true) {}

    void BytesMoved(uint64_t fileBytes) override
    {
        Moves.push_back(fileBytes);
        WindowTransferListener::BytesMoved(fileBytes);
        if (AfterMove)
            AfterMove(fileBytes);
    }

    std::vector<uint64_t> Moves;
    std::function<void(uint64_t)> AfterMove;
};

class XboxFtpSendFileTest : public ConnectedInGamesFolder {};

TEST_P(XboxFtpSendFileTest, SizesAcrossPiecesWithTheFileBarProtocol)
{
    for (const UploadSendWay& way : UploadSendWays)
    for (uint64_t size : {Piece - 1, Piece, Piece + 1, 3 * Piece + 8193}) {
        ScopedUploadSendWay sending(way);
        std::string name = "file " + std::to_string(size) + " " + way.Name + ".bin";
        std::string source = Local / ("up " + name);
        WritePatternFile(source, size);

        WatchingListener up(Window);
        uint64_t before = Window.FileBar.ChangeCount();
        EXPECT_TRUE(Ftp().UploadFile(source, name, size, up)) << name;
        EXPECT_TRUE(SameFileContent(source, Remote(name))) << name;
        ProgressBar::State bar = Window.FileBar.GetState();
        EXPECT_EQ(bar.Upper, static_cast<int32_t>(size / 8192)) << name;
        EXPECT_EQ(bar.Position, 0) << name;
        // range, step, a step per 8192-byte block and one for the end, SetPos
        EXPECT_EQ(Window.FileBar.ChangeCount() - before, 2 + BlocksBegun(size) + 1 + 1) << name;
        // The bytes came in batches of a piece, not of 8192.
        ASSERT_FALSE(up.Moves.empty());
        EXPECT_EQ(up.Moves.back(), size);
        EXPECT_LE(up.Moves.size(), (size + Piece - 1) / Piece + 1) << name;

        std::string target = Local / ("down " + name);
        WatchingListener down(Window);
        before = Window.FileBar.ChangeCount();
        EXPECT_TRUE(Ftp().DownloadFile(name, target, size, down)) << size;
        EXPECT_TRUE(SameFileContent(source, target)) << size;
        EXPECT_EQ(Window.FileBar.GetState().Upper, static_cast<int32_t>(size / 8192));
        EXPECT_EQ(Window.FileBar.ChangeCount() - before, 2 + BlocksBegun(size) + 1) << size;
        EXPECT_EQ(down.Moves.back(), size);
        EXPECT_LT(down.Moves.size(), size / 8192) << "received 8192 bytes at a time";
    }
    EXPECT_TRUE(Messages.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, XboxFtpSendFileTest, ::testing::Values("proftpd", "vsftpd", "console-a", "console-b"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The source changes once the first piece has gone: sent up to its end as it
// then stands, whether that is further or nearer.
TEST(XboxFtpSendFile, AFileThatGrowsOrShrinksWhileSent)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    MessageRecorder messages;
    ProftpdServer server;
    TestClient client(server, "");
    TempFolder local("quaylift-local");
    RecordingTransferWindow window;
    ASSERT_TRUE(client.Ftp->Connect());
    ASSERT_TRUE(client.Ftp->GetConnection()->SetCurrentDirectory(server.RemotePath("")));

    struct Case {
        const char* Name;
        uint64_t ChangeTo; // the file's length once the first piece has gone
    };
    const uint64_t listed = 3 * Piece;
    for (const UploadSendWay& way : UploadSendWays)
    for (const Case& c : {Case{"grows", 4 * Piece + 100}, Case{"shrinks", Piece + 5000}, Case{"shrinks to the piece", Piece}}) {
        ScopedUploadSendWay sending(way);
        const std::string name = std::string(c.Name) + " " + way.Name;
        std::string source = local / (name + ".bin");
        WritePatternFile(local / "long.bin", 4 * Piece + 100);
        std::string whole = ReadWholeFile(local / "long.bin");
        WriteTextFile(source, whole.substr(0, listed));

        WatchingListener listener(window);
        bool changed = false;
        listener.AfterMove = [&](uint64_t bytes) {
            if (bytes == 0 || changed)
                return;
            changed = true;
            if (c.ChangeTo > listed)
                WriteTextFile(source, whole.substr(0, c.ChangeTo));
            else
                ASSERT_EQ(::truncate(source.c_str(), static_cast<off_t>(c.ChangeTo)), 0);
        };
        EXPECT_TRUE(client.Ftp->UploadFile(source, name, listed, listener)) << name;
        EXPECT_TRUE(changed) << name;
        std::string there = ReadWholeFile(server.Root() + "/" + name);
        EXPECT_EQ(there.size(), c.ChangeTo) << name;
        EXPECT_TRUE(there == whole.substr(0, c.ChangeTo)) << name;
        EXPECT_EQ(listener.Moves.back(), c.ChangeTo) << name;
    }
    EXPECT_TRUE(messages.Texts().empty());
}

} // namespace
