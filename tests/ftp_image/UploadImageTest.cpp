// UploadImage end to end against real servers: the fixture images arrive as
// game folders byte for byte, in the upload's order, with its progress
// figures; an existing game folder and bad images upload nothing.

#include "ImageUploadSupport.h"

#include "ImageWriter.h"   // tests/xiso
#include "TestSupport.h"   // tests/xiso
#include "platform/inet/InternetTimeouts.h"
#include "platform/ui/MessageBox.h"
#include "tests/harness/TestTimeouts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>

namespace {

using namespace std::chrono_literals;
using imagetest::FileShown;
using imagetest::ProgressWindow;
using imagetest::UploadClient;
using xisotest::ManifestLine;

// Folder lines carry size 0, so the sum is the bytes of the files alone, the figure UploadImage is
// expected to return.
uint64_t ContentBytes(const std::vector<ManifestLine>& lines)
{
    uint64_t total = 0;
    for (const ManifestLine& line : lines)
        total += line.size;
    return total;
}

// As UploadWorker does before the call: the game bar's range from the image's size.
void StartGameBar(ProgressWindow& window, const std::string& imagePath)
{
    // Both calls must come before the upload: made after the first ShowTransferFile, they would
    // count towards that file's GameBarCalls, which ExpectRows wants to be exactly 1.
    window.GameBar.SetRange32(0, GameBarUnits(static_cast<uint64_t>(FileSize(imagePath))));
    window.GameBar.SetPos(0);
}

// Each test runs once per server name and gets its own server, folder and connected client, so
// game folders left by one test cannot make another's MKD fail.
class ImageUploadServers : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        Server = MakeFtpTestServer(GetParam());
        // The uploads create only the game folder and what lies below it, so its parent has to
        // exist on the server's disk first.
        MakeFolders(Server->Root() + "/Games");
        Client = std::make_unique<UploadClient>(*Server);
        ASSERT_TRUE(Client->Connect());
    }

    // The same folder in two forms: GameFolder is the path the client sends to the server,
    // GameOnDisk the path by which the test looks at the result without going through FTP.
    std::string GameFolder(const std::string& name) const { return Server->RemotePath("Games/" + name); }
    std::string GameOnDisk(const std::string& name) const { return Server->Root() + "/Games/" + name; }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    xisotest::LargeFileSeeksScope Seeks{true};   // as start-up sets it on this platform
    MessageRecorder Messages;
    // Declared before Client and therefore destroyed after it: the client's destructor disconnects
    // while the server still exists.
    std::unique_ptr<FtpTestServer> Server;
    std::unique_ptr<UploadClient> Client;
};

// Every good fixture image, one after the other on one connection as a job
// of several games uploads them, compared with its manifest.
TEST_P(ImageUploadServers, FixtureImagesArriveByteForByte)
{
    for (const std::string image : {"flat", "nested", "wide", "longname"}) {
        SCOPED_TRACE(image);
        std::vector<ManifestLine> manifest = imagetest::FixtureManifest(image);
        ASSERT_FALSE(manifest.empty());
        // A new window for each image, so the bars and the file list start empty although the
        // connection is shared.
        ProgressWindow window;
        StartGameBar(window, imagetest::FixtureImage(image));
        uint64_t count = Client->Ftp->UploadImage(GameFolder(image), imagetest::FixtureImage(image), window);
        EXPECT_EQ(count, ContentBytes(manifest));
        EXPECT_EQ(imagetest::FolderManifest(GameOnDisk(image)), manifest);
        EXPECT_EQ(window.FileBar.GetPos(), 0);
        // The bar's top comes from the size of the image file but its position from the content
        // bytes sent, so the bar may end below its top.
        EXPECT_EQ(window.GameBar.GetPos(), GameBarUnits(count));
    }
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
    EXPECT_TRUE(PathExists(GameOnDisk("nested") + "/Empty")) << "the empty directory becomes an empty folder";
}

// Folders: game folder, A, A/B; files: B's before A's before the root's.
TEST_P(ImageUploadServers, SubdirectoriesGoFirstDepthFirst)
{
    ProgressWindow window;
    Client->Ftp->UploadImage(GameFolder("nested"), imagetest::FixtureImage("nested"), window);
    EXPECT_EQ(window.Names(),
              (std::vector<std::string>{"b1.dat", "b2.dat", "a1.dat", "r1.dat", "r2.dat", "with space.txt"}));
    EXPECT_TRUE(Messages.Texts().empty());

    // Only a StandInConsole can list the commands it received. For another server the cast gives
    // null, and the order of the names in the window is the whole check.
    if (auto* standIn = dynamic_cast<StandInConsole*>(Server.get())) {
        std::string game = GameFolder("nested");
        // MKD carries the full path while STOR carries a bare name, so a file lands in the right
        // place only if the client has entered its folder first. Empty is created after the files
        // of A, which shows that folders are made as the walk reaches them and not all in advance.
        EXPECT_EQ(imagetest::CreationCommands(*standIn), (std::vector<std::string>{
                                                             "MKD " + game,
                                                             "MKD " + game + "/A",
                                                             "MKD " + game + "/A/B",
                                                             "STOR b1.dat",
                                                             "STOR b2.dat",
                                                             "STOR a1.dat",
                                                             "MKD " + game + "/Empty",
                                                             "STOR r1.dat",
                                                             "STOR r2.dat",
                                                             "STOR with space.txt",
                                                         }));
    }
}

// A game folder that exists already: the one message, nothing uploaded, 0.
TEST_P(ImageUploadServers, ExistingGameFolderUploadsNothing)
{
    MakeFolders(GameOnDisk("nested"));
    // A file of the user's own: together with the single manifest line expected below, it shows
    // that nothing was added, removed or overwritten.
    WriteTextFile(GameOnDisk("nested") + "/keep.txt", "mine");
    ProgressWindow window;
    EXPECT_EQ(Client->Ftp->UploadImage(GameFolder("nested"), imagetest::FixtureImage("nested"), window), 0u);
    EXPECT_EQ(Messages.Texts(),
              (std::vector<std::string>{"Couldn't create directory " + GameFolder("nested") + " on remote disk"}));
    EXPECT_EQ(imagetest::FolderManifest(GameOnDisk("nested")).size(), 1u);
    EXPECT_EQ(ReadWholeFile(GameOnDisk("nested") + "/keep.txt"), "mine");
    EXPECT_TRUE(window.Names().empty());
    // ShowTransferFile and RefreshTransferTexts both raise this count, so 0 means that the upload
    // reached neither.
    EXPECT_EQ(window.Refreshes(), 0);
    if (auto* standIn = dynamic_cast<StandInConsole*>(Server.get())) {
        // The MKD is sent and refused, and no subfolder or file is tried after it.
        EXPECT_EQ(imagetest::CreationCommands(*standIn), (std::vector<std::string>{"MKD " + GameFolder("nested")}));
    }
}

struct BadImage {
    std::string Path;
    // The first of the two messages expected; the second is the same for every case.
    std::string ReaderMessage;
};

// The reader's message, then the upload's; nothing created on the Xbox.
TEST_P(ImageUploadServers, BadImagesCreateNothing)
{
    TempFolder local("quaylift-bad-images");
    // Only the missing file is expected to fail at opening. The folder gets the same message as
    // bad content.
    const BadImage cases[] = {
        {imagetest::FixtureImage("badmagic"), "Not a valid xbox iso"},
        {imagetest::FixtureImage("short"), "Not a valid xbox iso"},
        {imagetest::FixtureImage("tiny"), "Not a valid xbox iso"},
        {local / "missing.iso", "Couldn't open file"},
        {local.Path(), "Not a valid xbox iso"},   // a folder named as the image
    };
    for (const BadImage& c : cases) {
        SCOPED_TRACE(c.Path);
        // The recorder belongs to the fixture and outlives each case; without clearing it, the
        // second case would see four messages instead of two.
        Messages.Clear();
        ProgressWindow window;
        EXPECT_EQ(Client->Ftp->UploadImage(GameFolder("bad"), c.Path, window), 0u);
        EXPECT_EQ(Messages.Texts(), (std::vector<std::string>{c.ReaderMessage, "Either bad iso or file does not exist"}));
        EXPECT_FALSE(PathExists(GameOnDisk("bad")));
        EXPECT_TRUE(window.Names().empty());
    }
    // Checked once after the loop, this covers all the cases together: neither MKD nor STOR was
    // sent, which says more than the folder being absent.
    if (auto* standIn = dynamic_cast<StandInConsole*>(Server.get())) {
        EXPECT_TRUE(imagetest::CreationCommands(*standIn).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ImageUploadServers, ::testing::Values("standin", "console-a", "proftpd"));

// One row per file: the file bar's range top, its steps (one per read,
// the final empty read included), and the game bar after the file.
struct ProgressRow {
    std::string Name;
    uint64_t Size;
    // Size divided by 8192, rounded down: 8192 and 8193 both give 1, and anything smaller gives 0.
    int32_t FileBarTop;
    // The reads that bring data are the size divided by 8192, rounded up; the empty read adds one.
    // So 8192 gives 1 + 1 = 2, 8193 gives 2 + 1 = 3 and an empty file gives 1.
    uint64_t Steps;
    int32_t GameBarAfter;
};

// An ASSERT here returns from this function only, so the calling test still carries on with its
// later checks.
void ExpectRows(const std::vector<FileShown>& shown, const std::vector<ProgressRow>& rows)
{
    // Guards the indexing below, which uses one index for both lists.
    ASSERT_EQ(shown.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ProgressRow& row = rows[i];
        const FileShown& file = shown[i];
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(file.Name, row.Name);
        // A record that was never closed still holds default values, so comparing its bars would
        // only add misleading failures.
        ASSERT_TRUE(file.Finished) << "the texts were not pushed after the file";
        EXPECT_EQ(file.FileBar.Lower, 0);
        EXPECT_EQ(file.FileBar.Upper, row.FileBarTop);
        EXPECT_EQ(file.FileBar.Step, 1);
        EXPECT_EQ(file.FileBar.Position, 0) << "SetPos(0) at the end of the file";
        // SetRange32, SetStep, the steps, SetPos(0).
        EXPECT_EQ(file.FileBarCalls, row.Steps + 3);
        EXPECT_EQ(file.GamePosition, row.GameBarAfter);
        // One call per file even when the position does not move, as after an empty file.
        EXPECT_EQ(file.GameBarCalls, 1u);
    }
}

// The exact call counts need one server only, so this fixture holds a StandInConsole by value. It
// is declared before Client, which again lets the client disconnect first.
class ImageUploadProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeFolders(Server.Root() + "/Games");
        Client = std::make_unique<UploadClient>(Server);
        ASSERT_TRUE(Client->Connect());
    }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    xisotest::LargeFileSeeksScope Seeks{true};
    MessageRecorder Messages;
    StandInConsole Server;
    std::unique_ptr<UploadClient> Client;
};

// The sizes lie on both sides of one 8192-byte read. Together they come to 16,770 bytes, far below
// one game bar unit, so the last column stays 0 throughout.
TEST_F(ImageUploadProgress, FlatImageSizesAroundTheChunk)
{
    ProgressWindow window;
    StartGameBar(window, imagetest::FixtureImage("flat"));
    Client->Ftp->UploadImage(Server.RemotePath("Games/flat"), imagetest::FixtureImage("flat"), window);
    ExpectRows(window.Files(), {
                                   {"default.xbe", 384, 0, 2, 0},
                                   {"empty.bin", 0, 0, 1, 0},
                                   {"exact8192.bin", 8192, 1, 2, 0},
                                   {"one.txt", 1, 0, 2, 0},
                                   {"over8192.bin", 8193, 1, 3, 0},
                               });
    EXPECT_TRUE(Messages.Texts().empty());
}

// The game bar follows the sum of the sizes attempted so far, in units of
// 1,024,000 bytes (integer division).
TEST_F(ImageUploadProgress, GameBarFollowsTheBytesAttempted)
{
    using xisotest::Node;
    // The sizes put the running sum just below, on and just past the unit borders. After a.bin it
    // is under one unit, so 0; b.bin brings it to exactly two units; c.bin stops one byte short of
    // the third, and the single byte of e.bin completes it. For the file bar, 1,000,000 / 8192 is
    // 122 and a remainder, so a.bin takes 123 reads with data and one empty read, 124 steps.
    const std::vector<ProgressRow> rows = {
        {"a.bin", 1000000, 122, 124, 0},   // 1,000,000
        {"b.bin", 1048000, 127, 129, 2},   // 2,048,000
        {"c.bin", 1023999, 124, 126, 2},   // 3,071,999
        {"d.bin", 0, 0, 1, 2},             // 3,071,999
        {"e.bin", 1, 0, 2, 3},             // 3,072,000
    };
    std::vector<Node> files;
    // The image is built from the same rows that are checked later, so the sizes and names cannot
    // drift apart from the expected figures.
    for (std::size_t i = 0; i < rows.size(); ++i)
        files.push_back(Node::File(rows[i].Name, xisotest::PatternBytes(rows[i].Size, static_cast<uint32_t>(i))));
    xisotest::ImageWriter writer;
    writer.Build(Node::Dir("", files));
    TempFolder local("quaylift-image");
    ASSERT_TRUE(writer.Save(local / "sizes.iso"));

    ProgressWindow window;
    StartGameBar(window, local / "sizes.iso");
    // 1,000,000 + 1,048,000 + 1,023,999 + 0 + 1 = 3,072,000, which is exactly three units.
    EXPECT_EQ(Client->Ftp->UploadImage(Server.RemotePath("Games/sizes"), local / "sizes.iso", window), 3072000u);
    ExpectRows(window.Files(), rows);
    EXPECT_EQ(imagetest::FolderManifest(Server.Root() + "/Games/sizes"), xisotest::ExpectedLines(Node::Dir("", files)));
    EXPECT_TRUE(Messages.Texts().empty());
}

// The stand-in with passive mode refused: the upload works in active mode.
TEST(ImageUploadActiveMode, PassiveRefusedStandIn)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    xisotest::LargeFileSeeksScope seeks(true);
    StandInOptions options;
    // Has to be set before the server is constructed, since the options are handed to its
    // constructor.
    options.RefusePasv = true;
    StandInConsole server(options);
    MakeFolders(server.Root() + "/Games");
    UploadClient client(server);
    ASSERT_TRUE(client.Connect());
    MessageRecorder messages;
    ProgressWindow window;
    uint64_t count = client.Ftp->UploadImage(server.RemotePath("Games/nested"), imagetest::FixtureImage("nested"), window);
    // The total size of the files in nested, written out as a number; it must change if that
    // fixture does.
    EXPECT_EQ(count, 17677u);
    EXPECT_EQ(imagetest::FolderManifest(server.Root() + "/Games/nested"), imagetest::FixtureManifest("nested"));
    EXPECT_TRUE(messages.Texts().empty());
    int active = 0;
    for (const std::string& line : server.Commands()) {
        // rfind gives 0 only for a line that starts with the command, so a passive request fails
        // the test even if the server refused it. Active mode has to be used without trying
        // passive first.
        EXPECT_NE(line.rfind("PASV", 0), 0u);
        EXPECT_NE(line.rfind("EPSV", 0), 0u);
        if (line.rfind("EPRT ", 0) == 0 || line.rfind("PORT ", 0) == 0)
            ++active;
    }
    // nested holds six files. Creating folders needs only the control connection and adds nothing
    // here, whereas a directory listing, or a second port command for the same file, would raise
    // the count.
    EXPECT_EQ(active, 6) << "one active data connection per file";
}

} // namespace
