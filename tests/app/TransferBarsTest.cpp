// The window's file and game bars as WindowTransferListener drives them from
// the transfers' events: real transfers against the test servers (single
// files both ways, folder trees, images), and event sequences for what a
// test server cannot easily make (sizes past 4 GiB, cuts part way).
//
// FileBar: range 0 to size / 8192 and step 1 once the data start, a step per
// 8192 bytes begun and one for the source's end; an upload's bar returns to
// 0 afterwards. GameBar: the running count of listed sizes in units of
// 1,024,000 bytes after each file.

#include "RecordingTransferWindow.h"

#include "ImageWriter.h"   // tests/xiso
#include "TestSupport.h"   // tests/xiso
#include "app/TransferWindow.h"
#include "ftp/XboxFtp.h"
#include "platform/inet/InternetFile.h"
#include "platform/inet/InternetTimeouts.h"
#include "platform/ui/MessageBox.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"
#include "tests/harness/TestTimeouts.h"
#include "tests/harness/UploadSendWays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint64_t Piece = InternetFile::SendPiece;

std::string TestName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// A client of a fresh test server of the test's parameter, connected, with
// gamesFolder (below the server's root) made and current.
class BarsOnServer : public ::testing::TestWithParam<std::string> {
protected:
    void Open(const std::string& gamesFolder)
    {
        Server = MakeFtpTestServer(GetParam());
        MakeFolders(Server->Root() + "/" + gamesFolder);
        Ftp = std::make_unique<XboxFtp>(XboxEndpoint{Server->Address(), Server->User(), Server->Password(),
                                                     Server->RemotePath(gamesFolder)});
        ASSERT_TRUE(Ftp->Connect());
        ASSERT_TRUE(Ftp->GetConnection()->SetCurrentDirectory(Server->RemotePath(gamesFolder)));
    }
    void TearDown() override
    {
        if (Ftp)
            Ftp->Disconnect();
        EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
    }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    std::unique_ptr<FtpTestServer> Server;
    std::unique_ptr<XboxFtp> Ftp;
    TempFolder Local{"quaylift-bars"};
    MessageRecorder Messages;
};

class FileBarOnServer : public BarsOnServer {
protected:
    void SetUp() override { Open("Games"); }
};

// Each size both ways, sent from the descriptor both ways, in pieces far
// larger than 8192: the bar's steps are those of 8192-byte blocks.
TEST_P(FileBarOnServer, StepsPer8192BytesBothWays)
{
    struct SizeCase {
        uint64_t Size;
        int32_t BarTop;
        uint64_t Steps;   // a step per 8192 bytes begun, one for the end
    };
    const SizeCase cases[] = {
        {0, 0, 1},           {1, 0, 2},           {8192, 1, 2},          {8193, 1, 3},
        {100000, 12, 14},    {Piece - 1, 127, 129}, {Piece, 128, 129},   {Piece + 1, 128, 130},
        {3 * Piece + 8193, 385, 387},
    };
    RecordingTransferWindow window;
    for (const UploadSendWay& way : UploadSendWays)
    for (const SizeCase& c : cases) {
        ScopedUploadSendWay sending(way);
        const std::string name = "file " + std::to_string(c.Size) + " " + way.Name + ".bin";
        SCOPED_TRACE(name);
        const std::string source = Local / ("up " + name);
        WritePatternFile(source, c.Size);

        WindowTransferListener up(window, 0, true);
        uint64_t before = window.FileBar.ChangeCount();
        ASSERT_TRUE(Ftp->UploadFile(source, name, c.Size, up));
        ProgressBar::State bar = window.FileBar.GetState();
        EXPECT_EQ(bar.Lower, 0);
        EXPECT_EQ(bar.Upper, c.BarTop);
        EXPECT_EQ(bar.Step, 1);
        EXPECT_EQ(bar.Position, 0) << "after an upload the bar stands at 0";
        // range, step, the steps, the final SetPos
        EXPECT_EQ(window.FileBar.ChangeCount() - before, 2 + c.Steps + 1);

        WindowTransferListener down(window, 0, true);
        before = window.FileBar.ChangeCount();
        ASSERT_TRUE(Ftp->DownloadFile(name, Local / ("down " + name), c.Size, down));
        EXPECT_EQ(window.FileBar.GetState().Upper, c.BarTop);
        EXPECT_EQ(window.FileBar.GetState().Step, 1);
        // range, step, the steps; a download's bar stays
        EXPECT_EQ(window.FileBar.ChangeCount() - before, 2 + c.Steps);
    }
}

// The bar's range comes from the listed size, whatever the file holds.
TEST_P(FileBarOnServer, RangeFromTheListedSize)
{
    RecordingTransferWindow window;
    WritePatternFile(Server->Root() + "/Games/a.bin", 20000);
    WindowTransferListener listener(window, 0, true);
    EXPECT_TRUE(Ftp->DownloadFile("a.bin", Local / "a.bin", 5, listener));
    EXPECT_EQ(window.FileBar.GetState().Upper, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, FileBarOnServer, ::testing::Values("proftpd", "vsftpd", "console-a", "console-b"),
                         TestName);

class GameBarOnServer : public BarsOnServer {
protected:
    void SetUp() override { Open("E/Games"); }
    std::string RemoteGame(const std::string& name) { return Server->RemotePath("E/Games/" + name); }
};

// Subfolders' files first; after each file the bar stands at the running
// count in units of 1,024,000 bytes (integer division).
TEST_P(GameBarOnServer, FollowsTheTreeInItsUnits)
{
    WritePatternFile(Local / "Game/a.xbe", 1000000);
    WritePatternFile(Local / "Game/media/b.wmv", 1048000);
    RecordingTransferWindow up;
    up.GameBar.SetRange32(0, 1000);
    WindowTransferListener upListener(up, 0, true);
    EXPECT_EQ(Ftp->UploadTree(RemoteGame("Game"), Local / "Game", upListener, 0), 2048000u);
    EXPECT_EQ(up.Names(), (std::vector<std::string>{"b.wmv", "a.xbe"}));
    EXPECT_EQ(up.GameBar.GetPos(), 2);
    ASSERT_EQ(up.Files().size(), 2u);
    EXPECT_EQ(up.Files()[0].GamePosition, 1) << "1,048,000 bytes";

    RecordingTransferWindow down;
    down.GameBar.SetRange32(0, 1000);
    WindowTransferListener downListener(down, 0, true);
    EXPECT_EQ(Ftp->DownloadTree(Local / "Copy", RemoteGame("Game"), downListener, 0), 2048000u);
    EXPECT_EQ(down.Names(), (std::vector<std::string>{"b.wmv", "a.xbe"}));
    EXPECT_EQ(down.GameBar.GetPos(), 2);

    WritePatternFile(Server->Root() + "/E/Games/Small/one.bin", 1023999);
    RecordingTransferWindow small;
    small.GameBar.SetRange32(0, 1000);
    WindowTransferListener smallListener(small, 0, true);
    EXPECT_EQ(Ftp->DownloadTree(Local / "Small", RemoteGame("Small"), smallListener, 0), 1023999u);
    EXPECT_EQ(small.GameBar.GetPos(), 0);
}

// Trees without files leave the bar where it stood.
TEST_P(GameBarOnServer, EmptyTreesLeaveItAlone)
{
    MakeFolders(Server->Root() + "/E/Games/Empty");
    MakeFolders(Local / "Empty up");
    RecordingTransferWindow window;
    window.GameBar.SetRange32(0, 1000);
    window.GameBar.SetPos(5);
    WindowTransferListener listener(window, 0, true);
    EXPECT_EQ(Ftp->DownloadTree(Local / "Empty", RemoteGame("Empty"), listener, 0), 0u);
    EXPECT_EQ(Ftp->UploadTree(RemoteGame("Empty up"), Local / "Empty up", listener, 0), 0u);
    EXPECT_EQ(Ftp->DownloadTree(Local / "Gone", RemoteGame("Gone"), listener, 0), 0u);
    EXPECT_EQ(window.GameBar.GetPos(), 5);
    EXPECT_EQ(window.Refreshes(), 0);
    // The folder that is gone is said, in the one message it makes.
    ASSERT_EQ(Messages.Texts().size(), 1u);
    EXPECT_NE(Messages.Texts()[0].find("is no longer on the Xbox"), std::string::npos) << Messages.Texts()[0];
    Messages.Clear();
}

INSTANTIATE_TEST_SUITE_P(Servers, GameBarOnServer, ::testing::Values("proftpd", "standin", "console-a", "console-b"),
                         TestName);

// As the window's upload does before the call: the game bar's range from the image's size.
void StartGameBar(RecordingTransferWindow& window, const std::string& imagePath)
{
    window.GameBar.SetRange32(0, GameBarUnits(static_cast<uint64_t>(FileSize(imagePath))));
    window.GameBar.SetPos(0);
}

std::string FixtureImage(const std::string& name)
{
    return xisotest::FixturePath(name + ".iso");
}

class ImageBarsOnServer : public BarsOnServer {
protected:
    void SetUp() override { Open("Games"); }
    xisotest::LargeFileSeeksScope Seeks{true};   // as start-up sets it on this platform
};

// After each fixture image, one after the other on one connection: the file
// bar at 0, the game bar at the image's count.
TEST_P(ImageBarsOnServer, EndAtTheImagesCount)
{
    for (const std::string image : {"flat", "nested", "wide", "longname"}) {
        SCOPED_TRACE(image);
        RecordingTransferWindow window;
        StartGameBar(window, FixtureImage(image));
        WindowTransferListener listener(window, 0, true);
        const uint64_t count = Ftp->UploadImage(Server->RemotePath("Games/" + image), FixtureImage(image), listener);
        EXPECT_GT(count, 0u);
        EXPECT_EQ(window.FileBar.GetPos(), 0);
        EXPECT_EQ(window.GameBar.GetPos(), GameBarUnits(count));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ImageBarsOnServer, ::testing::Values("standin", "console-a", "proftpd"), TestName);

// One row per file: the file bar's range top, its steps (one per 8192 bytes
// begun and one for the end), and the game bar after the file.
struct ProgressRow {
    std::string Name;
    uint64_t Size;
    int32_t FileBarTop;
    uint64_t Steps;
    int32_t GameBarAfter;
};

void ExpectRows(const std::vector<FileShown>& shown, const std::vector<ProgressRow>& rows)
{
    ASSERT_EQ(shown.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ProgressRow& row = rows[i];
        const FileShown& file = shown[i];
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(file.Name, row.Name);
        ASSERT_TRUE(file.Finished) << "the texts were not pushed after the file";
        EXPECT_EQ(file.FileBar.Lower, 0);
        EXPECT_EQ(file.FileBar.Upper, row.FileBarTop);
        EXPECT_EQ(file.FileBar.Step, 1);
        EXPECT_EQ(file.FileBar.Position, 0) << "SetPos(0) at the end of the file";
        // SetRange32, SetStep, the steps, SetPos(0).
        EXPECT_EQ(file.FileBarCalls, row.Steps + 3);
        EXPECT_EQ(file.GamePosition, row.GameBarAfter);
        EXPECT_EQ(file.GameBarCalls, 1u);
    }
}

class ImageUploadBars : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeFolders(Server.Root() + "/Games");
        Ftp = std::make_unique<XboxFtp>(
            XboxEndpoint{Server.Address(), Server.User(), Server.Password(), Server.RemotePath("Games")});
        ASSERT_TRUE(Ftp->Connect());
    }
    void TearDown() override
    {
        Ftp->Disconnect();
        EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
    }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    xisotest::LargeFileSeeksScope Seeks{true};
    MessageRecorder Messages;
    StandInConsole Server;
    std::unique_ptr<XboxFtp> Ftp;
};

TEST_F(ImageUploadBars, FlatImageSizesAroundTheChunk)
{
    RecordingTransferWindow window;
    StartGameBar(window, FixtureImage("flat"));
    WindowTransferListener listener(window, 0, true);
    Ftp->UploadImage(Server.RemotePath("Games/flat"), FixtureImage("flat"), listener);
    ExpectRows(window.Files(), {
                                   {"default.xbe", 384, 0, 2, 0},
                                   {"empty.bin", 0, 0, 1, 0},
                                   {"exact8192.bin", 8192, 1, 2, 0},
                                   {"one.txt", 1, 0, 2, 0},
                                   {"over8192.bin", 8193, 1, 3, 0},
                               });
}

// The game bar follows the sum of the sizes attempted so far, in units of
// 1,024,000 bytes (integer division).
TEST_F(ImageUploadBars, GameBarFollowsTheBytesAttempted)
{
    using xisotest::Node;
    const std::vector<ProgressRow> rows = {
        {"a.bin", 1000000, 122, 124, 0},   // 1,000,000
        {"b.bin", 1048000, 127, 129, 2},   // 2,048,000
        {"c.bin", 1023999, 124, 126, 2},   // 3,071,999
        {"d.bin", 0, 0, 1, 2},             // 3,071,999
        {"e.bin", 1, 0, 2, 3},             // 3,072,000
    };
    std::vector<Node> files;
    for (std::size_t i = 0; i < rows.size(); ++i)
        files.push_back(Node::File(rows[i].Name, xisotest::PatternBytes(rows[i].Size, static_cast<uint32_t>(i))));
    xisotest::ImageWriter writer;
    writer.Build(Node::Dir("", files));
    TempFolder local("quaylift-image");
    ASSERT_TRUE(writer.Save(local / "sizes.iso"));

    RecordingTransferWindow window;
    StartGameBar(window, local / "sizes.iso");
    WindowTransferListener listener(window, 0, true);
    EXPECT_EQ(Ftp->UploadImage(Server.RemotePath("Games/sizes"), local / "sizes.iso", listener), 3072000u);
    ExpectRows(window.Files(), rows);
}

// Event sequences a transfer reports, and the bars and message boxes they
// leave: sizes past 32 bits, files cut short, refusals, a count carried in.
struct EventCase {
    const char* What;
    TransferDirection Direction;
    uint64_t Size;                  // listed
    std::vector<uint64_t> Moves;    // BytesMoved, none when the data never started
    TransferOutcome Outcome;
    std::string Message;            // the result's
    uint64_t BytesDone;             // the count the listener starts from
    bool ShowMessages;
    // afterwards
    int32_t FileBarTop;             // 100, the bar's own, where the data never started
    int32_t FileBarPosition;
    uint64_t FileBarCalls;
    int32_t GameBarPosition;
    std::vector<std::string> Boxes;
};

TEST(WindowTransferListenerEvents, BarsAndMessagesForEachSequence)
{
    const uint64_t over4G = (4ull << 30) + 8193;
    const uint64_t huge = uint64_t{1} << 46;   // more blocks than the bar's 32-bit range holds
    const int32_t barMax = std::numeric_limits<int32_t>::max();
    const EventCase cases[] = {
        {"a download past 4 GiB", TransferDirection::Download, over4G, {0, 1ull << 32, over4G},
         TransferOutcome::Arrived, "", 0, true, 524289, 1, 2 + 524290 + 1, 4194, {}},   // the last step wraps to the start
        {"a size past the bar's range", TransferDirection::Download, huge, {0}, TransferOutcome::Arrived, "", 0, true,
         barMax, 1, 2 + 1, 68719476, {}},
        {"an upload cut part way", TransferDirection::Upload, 100000, {0, 16384, 16385}, TransferOutcome::Failed,
         "Couldn't copy file big.bin 12030: gone", 0, true, 12, 0, 2 + 3 + 1, 0,
         {"Couldn't copy file big.bin 12030: gone"}},
        {"a download cut part way", TransferDirection::Download, 100000, {0, 16384}, TransferOutcome::Failed, "", 0,
         true, 12, 2, 2 + 2, 0, {}},
        {"an upload refused before any data", TransferDirection::Upload, 2048000, {}, TransferOutcome::Failed,
         "Couldn't copy file zz.txt 12030", 1024000, true, 100, 0, 0, 3, {"Couldn't copy file zz.txt 12030"}},
        {"a failure gathered by the caller", TransferDirection::Upload, 10, {}, TransferOutcome::Failed,
         "Couldn't copy file x", 0, false, 100, 0, 0, 0, {}},
        {"an upload stopped part way", TransferDirection::Upload, 30000, {0, 8192}, TransferOutcome::Stopped, "",
         3 * 1024000 - 1, true, 3, 0, 2 + 1 + 1, 3, {}},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.What);
        MessageRecorder boxes;
        RecordingTransferWindow window;
        window.GameBar.SetRange32(0, barMax);
        const uint64_t gameCallsBefore = window.GameBar.ChangeCount();
        WindowTransferListener listener(window, c.BytesDone, c.ShowMessages);
        const TransferFileInfo file{"big.bin", "", c.Size, c.Direction};
        listener.FileStarted(file);
        for (uint64_t bytes : c.Moves)
            listener.BytesMoved(bytes);
        TransferFileResult result;
        result.Outcome = c.Outcome;
        result.DataStarted = !c.Moves.empty();
        result.Bytes = c.Moves.empty() ? 0 : c.Moves.back();
        result.Message = c.Message;
        listener.FileFinished(file, result);

        const ProgressBar::State bar = window.FileBar.GetState();
        EXPECT_EQ(bar.Upper, c.FileBarTop);
        EXPECT_EQ(bar.Position, c.FileBarPosition);
        EXPECT_EQ(window.FileBar.ChangeCount(), c.FileBarCalls);
        EXPECT_EQ(window.GameBar.GetPos(), c.GameBarPosition);
        EXPECT_EQ(window.GameBar.ChangeCount() - gameCallsBefore, 1u);
        EXPECT_EQ(listener.Count(), c.BytesDone + c.Size);
        EXPECT_EQ(window.Names(), (std::vector<std::string>{"big.bin"}));
        EXPECT_EQ(window.Refreshes(), 2) << "the name shown, then the texts pushed after the file";
        EXPECT_EQ(boxes.Texts(), c.Boxes);
    }
}

// A problem that is no file's: a message box when the listener shows them,
// nothing for the bars.
TEST(WindowTransferListenerEvents, ProblemsShowOnlyTheirText)
{
    for (bool show : {true, false}) {
        MessageRecorder boxes;
        RecordingTransferWindow window;
        WindowTransferListener listener(window, 0, show);
        listener.Problem("/E/Games/There", "Couldn't create directory /E/Games/There on remote disk", "exists");
        EXPECT_EQ(boxes.Texts(), show ? std::vector<std::string>{"Couldn't create directory /E/Games/There on remote disk"}
                                      : std::vector<std::string>{})
            << show;
        EXPECT_EQ(window.FileBar.ChangeCount(), 0u);
        EXPECT_EQ(window.GameBar.ChangeCount(), 0u);
        EXPECT_EQ(window.Refreshes(), 0);
    }
}

} // namespace
