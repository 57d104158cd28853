// The block that transfers go through: one per connection, page-aligned,
// kept for every file of a game both ways (uploads copied, as to a server on
// this machine, and by reference, as to one elsewhere; downloads spliced and
// through the block), and a new one only for a new connection.

#include "tests/ftp/TestSettings.h"

#include "platform/inet/InternetFile.h"
#include "platform/inet/TransferBuffer.h"
#include "platform/ui/MessageBox.h"
#include "tests/harness/RecordingTransferListener.h"
#include "tests/harness/UploadSendWays.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Downloads go through the block while it lives, as where the system
// cannot splice.
class ScopedReceiveThroughBuffer {
public:
    explicit ScopedReceiveThroughBuffer(bool through) { ReceiveThroughBufferForTests(through); }
    ~ScopedReceiveThroughBuffer() { ReceiveThroughBufferForTests(false); }
    ScopedReceiveThroughBuffer(const ScopedReceiveThroughBuffer&) = delete;
    ScopedReceiveThroughBuffer& operator=(const ScopedReceiveThroughBuffer&) = delete;
};

// A game of many files: small ones, one of the block's size and larger ones
// that span several blocks and send pieces.
uint64_t MakeGame(const std::string& folder)
{
    uint64_t bytes = 0;
    const uint64_t sizes[] = {0, 1, 4096, 8193, TransferBuffer::Bytes, TransferBuffer::Bytes + 1,
                              InternetFile::SendPiece + 4097};
    for (int i = 0; i < 24; ++i) {
        const uint64_t size = sizes[i % std::size(sizes)];
        WritePatternFile(folder + (i % 3 == 0 ? "/media/" : "/") + "file" + std::to_string(i) + ".bin", size);
        bytes += size;
    }
    return bytes;
}

bool SameTrees(const std::string& a, const std::string& b)
{
    for (const auto& entry : fs::recursive_directory_iterator(a)) {
        const std::string relative = fs::relative(entry.path(), a).string();
        if (entry.is_regular_file() && !SameFileContent(entry.path().string(), b + "/" + relative))
            return false;
    }
    return true;
}

bool PageAligned(uintptr_t address)
{
    return address != 0 && address % static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE)) == 0;
}

TEST(XboxFtpTransferBuffer, OnePageAlignedBlockPerConnectionForEveryFileBothWays)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    MessageRecorder messages;
    ProftpdServer server;
    MakeFolders(server.Root() + "/Games");
    TestClient client(server);
    TempFolder local("quaylift-local");
    const uint64_t bytes = MakeGame(local / "Harbor");

    for (const UploadSendWay& way : UploadSendWays)
    for (bool throughBuffer : {false, true}) {
        ScopedUploadSendWay sending(way);
        ScopedReceiveThroughBuffer receiving(throughBuffer);
        const std::string name = std::string("Harbor ") + way.Name + (throughBuffer ? " through" : " spliced");
        const TransferBufferCensus before = TransferBuffersForTests();
        ASSERT_TRUE(client.Ftp->Connect());
        RecordingTransferListener listener;
        EXPECT_EQ(client.Ftp->UploadTree(server.RemotePath("Games/" + name), local / "Harbor", listener, 0), bytes)
            << name;
        EXPECT_EQ(client.Ftp->DownloadTree(local / name, server.RemotePath("Games/" + name), listener, 0), bytes)
            << name;
        const TransferBufferCensus game = TransferBuffersForTests();
        EXPECT_EQ(game.Made, before.Made + 1) << name << ": one block for the connection, not one per file";
        EXPECT_TRUE(PageAligned(game.LastStart)) << name << ": starts at " << game.LastStart;

        // A connection made again has a block of its own.
        ASSERT_TRUE(client.Ftp->Reconnect());
        EXPECT_EQ(client.Ftp->DownloadTree(local / (name + " again"), server.RemotePath("Games/" + name), listener,
                                           0),
                  bytes)
            << name;
        EXPECT_EQ(TransferBuffersForTests().Made, game.Made + 1) << name;
        EXPECT_TRUE(PageAligned(TransferBuffersForTests().LastStart)) << name;
        client.Ftp->Disconnect();

        EXPECT_TRUE(SameTrees(local / "Harbor", server.Root() + "/Games/" + name)) << name;
        EXPECT_TRUE(SameTrees(local / "Harbor", local / name)) << name;
        EXPECT_TRUE(SameTrees(local / "Harbor", local / (name + " again"))) << name;
    }
    EXPECT_TRUE(messages.Texts().empty());
}

} // namespace
