// Image files sent straight from the image's descriptor, at offsets past
// 2 and 4 GiB and across the send's pieces, arrive byte for byte, copied (as
// to a server on this machine) and by reference (as to one elsewhere).

#include "ImageUploadSupport.h"

#include "ImageWriter.h"   // tests/xiso
#include "TestSupport.h"   // tests/xiso
#include "platform/inet/InternetTimeouts.h"
#include "platform/inet/InternetFile.h"
#include "platform/ui/MessageBox.h"
#include "tests/harness/TestTimeouts.h"
#include "tests/harness/UploadSendWays.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using xisotest::Node;

TEST(ImageSend, FilesPastTwoAndFourGibibytesArriveWhole)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    xisotest::LargeFileSeeksScope seeks(true);
    MessageRecorder messages;
    ProftpdServer server;
    MakeFolders(server.Root() + "/Games");
    imagetest::UploadClient client(server);
    ASSERT_TRUE(client.Connect());
    TempFolder local("quaylift-image-send");

    const size_t piece = InternetFile::SendPiece;
    Node low = Node::File("low.bin", xisotest::PatternBytes(piece + 3, 1));
    Node past2 = Node::File("past2.bin", xisotest::PatternBytes(2 * piece + 77, 2));
    past2.sector = 0x100000 + 7; // 2 GiB and a bit
    Node across4 = Node::File("across4.bin", xisotest::PatternBytes(piece, 3));
    across4.sector = 0x200000 - 100; // starts below 4 GiB, ends past it
    Node past4 = Node::File("past4.bin", xisotest::PatternBytes(5000, 4));
    past4.sector = 0x280000; // 5 GiB
    Node root = Node::Dir("", {low, Node::Dir("D", {past2, across4}), past4});
    xisotest::ImageWriter writer;
    writer.Build(root);
    ASSERT_TRUE(writer.Save(local / "far.iso"));

    uint64_t total = (piece + 3) + (2 * piece + 77) + piece + 5000;
    for (const UploadSendWay& way : UploadSendWays) {
        ScopedUploadSendWay sending(way);
        const std::string game = std::string("Games/far ") + way.Name;
        RecordingTransferListener listener;
        EXPECT_EQ(client.Ftp->UploadImage(server.RemotePath(game), local / "far.iso", listener), total) << way.Name;
        const std::string there = server.Root() + "/" + game;
        struct Expected {
            const char* Path;
            const Node& File;
        };
        for (const Expected& file : {Expected{"/low.bin", low}, Expected{"/D/past2.bin", past2},
                                     Expected{"/D/across4.bin", across4}, Expected{"/past4.bin", past4}}) {
            std::string content = ReadWholeFile(there + file.Path);
            EXPECT_EQ(content.size(), file.File.data.size()) << way.Name << file.Path;
            EXPECT_TRUE(content == std::string(file.File.data.begin(), file.File.data.end())) << way.Name << file.Path;
        }
        // Each file's bytes told from 0 to its end, a piece at a time (the
        // window's file bar makes its steps per 8192 bytes of them).
        bool seen = false;
        for (const RecordingTransferListener::FileRecord& file : listener.Files()) {
            SCOPED_TRACE(file.File.Name);
            EXPECT_EQ(file.Result.Outcome, TransferOutcome::Arrived) << way.Name;
            ASSERT_FALSE(file.Moves.empty()) << way.Name;
            EXPECT_EQ(file.Moves.front(), 0u) << way.Name;
            EXPECT_EQ(file.Moves.back(), file.File.Size) << way.Name;
            if (file.File.Name == "past2.bin") {
                seen = true;
                EXPECT_EQ(file.File.Size, 2 * piece + 77) << way.Name;
                EXPECT_LE(file.Moves.size(), 1 + 3u) << way.Name << ": told per piece, not per 8192 bytes";
            }
        }
        EXPECT_TRUE(seen) << way.Name;
    }
    EXPECT_TRUE(messages.Texts().empty());
}

} // namespace
