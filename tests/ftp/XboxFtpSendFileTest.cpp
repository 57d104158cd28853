// Uploads sent from the local file's descriptor in large pieces, both ways
// (copied, as to a server on this machine, and by reference, as to one
// elsewhere), downloads received in large blocks: the bytes arrive whole,
// their progress is told a piece at a time, not per 8192 bytes (the window's
// file bar keeps its step per 8192 bytes however they are batched:
// tests/app), and a file that grows or shrinks while it is sent arrives as it stood when
// the send reached its end.

#include "tests/ftp/ConnectedInGamesFolder.h"

#include "platform/inet/InternetFile.h"
#include "platform/ui/MessageBox.h"
#include "tests/harness/RecordingTransferListener.h"
#include "tests/harness/UploadSendWays.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

constexpr uint64_t Piece = InternetFile::SendPiece;

// A record of the transfer, with a hook after every BytesMoved.
class WatchingListener : public RecordingTransferListener {
public:
    void BytesMoved(uint64_t fileBytes) override
    {
        RecordingTransferListener::BytesMoved(fileBytes);
        if (AfterMove)
            AfterMove(fileBytes);
    }

    std::vector<uint64_t> Moves() const { return Last().Moves; }
    std::function<void(uint64_t)> AfterMove;
};

class XboxFtpSendFileTest : public ConnectedInGamesFolder {};

TEST_P(XboxFtpSendFileTest, SizesAcrossPiecesToldAPieceAtATime)
{
    for (const UploadSendWay& way : UploadSendWays)
    for (uint64_t size : {Piece - 1, Piece, Piece + 1, 3 * Piece + 8193}) {
        ScopedUploadSendWay sending(way);
        std::string name = "file " + std::to_string(size) + " " + way.Name + ".bin";
        std::string source = Local / ("up " + name);
        WritePatternFile(source, size);

        RecordingTransferListener up;
        EXPECT_TRUE(Ftp().UploadFile(source, name, size, up)) << name;
        EXPECT_TRUE(SameFileContent(source, Remote(name))) << name;
        ExpectArrived(up, {name, source, size, TransferDirection::Upload}, size);
        // The bytes came in batches of a piece, not of 8192.
        EXPECT_LE(up.Last().Moves.size(), (size + Piece - 1) / Piece + 1) << name;

        std::string target = Local / ("down " + name);
        RecordingTransferListener down;
        EXPECT_TRUE(Ftp().DownloadFile(name, target, size, down)) << size;
        EXPECT_TRUE(SameFileContent(source, target)) << size;
        ExpectArrived(down, {name, target, size, TransferDirection::Download}, size);
        EXPECT_LT(down.Last().Moves.size(), size / 8192) << "received 8192 bytes at a time";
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

        WatchingListener listener;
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
        EXPECT_EQ(listener.Moves().back(), c.ChangeTo) << name;
        EXPECT_EQ(listener.Last().Result.Bytes, c.ChangeTo) << name;
    }
    EXPECT_TRUE(messages.Texts().empty());
}

} // namespace
