// UploadImage end to end against real servers: the fixture images arrive as
// game folders byte for byte, in the upload's order, each file told with its
// size and bytes; an existing game folder and bad images upload nothing.
// The window's bars for these uploads are tested in tests/app.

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
using imagetest::UploadClient;
using xisotest::ManifestLine;

// Folder lines have size 0, so this is the sum of the file sizes, the number UploadImage returns
// when it attempts them all.
uint64_t ContentBytes(const std::vector<ManifestLine>& lines)
{
    uint64_t total = 0;
    for (const ManifestLine& line : lines)
        total += line.size;
    return total;
}

// Every file started, ended, arrived whole; the listed sizes add up to total.
void ExpectAllArrived(const RecordingTransferListener& listener, uint64_t total)
{
    EXPECT_EQ(listener.OutOfOrder(), 0);
    uint64_t listed = 0;
    for (const RecordingTransferListener::FileRecord& file : listener.Files()) {
        SCOPED_TRACE(file.File.Name);
        // ASSERT leaves this helper but not the test that called it; the result is not looked at
        // for a file that never ended.
        ASSERT_TRUE(file.Finished);
        EXPECT_EQ(file.Result.Outcome, TransferOutcome::Arrived);
        EXPECT_EQ(file.Result.Bytes, file.File.Size);
        EXPECT_EQ(file.File.Direction, TransferDirection::Upload);
        EXPECT_EQ(file.File.LocalPath, "") << "a file inside an image has no local path";
        listed += file.File.Size;
    }
    // The sum catches a file that was never told to the listener, which the loop above could not
    // notice.
    EXPECT_EQ(listed, total);
    EXPECT_TRUE(listener.Messages().empty()) << listener.Messages().front();
}

// Runs each test against a server chosen by name. Client is declared after Server and so is
// destroyed before it, which lets it disconnect from a running server; the timeouts and the seek
// setting outlast both.
class ImageUploadServers : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        Server = MakeFtpTestServer(GetParam());
        MakeFolders(Server->Root() + "/Games");
        Client = std::make_unique<UploadClient>(*Server);
        // When this fails, the test body is not run, so Client is connected in all tests of this
        // fixture.
        ASSERT_TRUE(Client->Connect());
    }

    // The folder's name in FTP commands; GameOnDisk gives its place in the local file system,
    // where the tests look at the result without the client.
    std::string GameFolder(const std::string& name) const { return Server->RemotePath("Games/" + name); }
    std::string GameOnDisk(const std::string& name) const { return Server->Root() + "/Games/" + name; }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    xisotest::LargeFileSeeksScope Seeks{true};   // as start-up sets it on this platform
    MessageRecorder Messages;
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
        // An empty manifest would match an empty game folder and a count of 0, and the comparison
        // would prove nothing.
        ASSERT_FALSE(manifest.empty());
        RecordingTransferListener listener;
        uint64_t count = Client->Ftp->UploadImage(GameFolder(image), imagetest::FixtureImage(image), listener);
        EXPECT_EQ(count, ContentBytes(manifest));
        // Both lists are sorted by path, so this compares the content and not the order of upload,
        // which the next test checks.
        EXPECT_EQ(imagetest::FolderManifest(GameOnDisk(image)), manifest);
        ExpectAllArrived(listener, count);
    }
    EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
    // No file lies in this directory, so no STOR could reveal it; it is there just if the upload
    // creates folders for their own sake.
    EXPECT_TRUE(PathExists(GameOnDisk("nested") + "/Empty")) << "the empty directory becomes an empty folder";
}

// Folders: game folder, A, A/B; files: B's before A's before the root's.
TEST_P(ImageUploadServers, SubdirectoriesGoFirstDepthFirst)
{
    RecordingTransferListener listener;
    Client->Ftp->UploadImage(GameFolder("nested"), imagetest::FixtureImage("nested"), listener);
    // The order is that of the walk: A is entered, then B inside it, whose b1 and b2 go first;
    // back in A comes a1, and the root's three files are last.
    EXPECT_EQ(listener.Names(),
              (std::vector<std::string>{"b1.dat", "b2.dat", "a1.dat", "r1.dat", "r2.dat", "with space.txt"}));
    EXPECT_TRUE(Messages.Texts().empty());

    if (auto* standIn = dynamic_cast<StandInConsole*>(Server.get())) {
        std::string game = GameFolder("nested");
        // MKD carries the full path while STOR carries a bare name, so a file lands in the right
        // place only if its folder is the current one by then. Empty is made after A is finished
        // and before the root's own files.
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
    // The file stands for a game that is already there: it must survive, and it makes any added
    // entry show in the count below.
    WriteTextFile(GameOnDisk("nested") + "/keep.txt", "mine");
    RecordingTransferListener listener;
    EXPECT_EQ(Client->Ftp->UploadImage(GameFolder("nested"), imagetest::FixtureImage("nested"), listener), 0u);
    EXPECT_EQ(listener.Messages(),
              (std::vector<std::string>{"Couldn't create directory " + GameFolder("nested") + " on remote disk"}));
    EXPECT_TRUE(Messages.Texts().empty()) << "the engine showed a message box";
    // The one entry is keep.txt, so neither A nor Empty nor a file of the image was added.
    EXPECT_EQ(imagetest::FolderManifest(GameOnDisk("nested")).size(), 1u);
    EXPECT_EQ(ReadWholeFile(GameOnDisk("nested") + "/keep.txt"), "mine");
    EXPECT_TRUE(listener.Files().empty()) << "no file started or ended";
    if (auto* standIn = dynamic_cast<StandInConsole*>(Server.get())) {
        // The upload finds out that the folder exists by the refusal of this MKD; nothing may be
        // created after it.
        EXPECT_EQ(imagetest::CreationCommands(*standIn), (std::vector<std::string>{"MKD " + GameFolder("nested")}));
    }
}

// An image that must be refused, with the text of the message box that its reader shows for it.
struct BadImage {
    std::string Path;
    std::string ReaderMessage;
};

// The reader's message (the reader shows its own), and the upload's to its
// listener; nothing created on the Xbox.
TEST_P(ImageUploadServers, BadImagesCreateNothing)
{
    TempFolder local("quaylift-bad-images");
    // A missing file fails when it is opened. A folder gets past that step and fails as an image,
    // so it has the other message.
    const BadImage cases[] = {
        {imagetest::FixtureImage("badmagic"), "Not a valid xbox iso"},
        {imagetest::FixtureImage("short"), "Not a valid xbox iso"},
        {imagetest::FixtureImage("tiny"), "Not a valid xbox iso"},
        {local / "missing.iso", "Couldn't open file"},
        {local.Path(), "Not a valid xbox iso"},   // a folder named as the image
    };
    for (const BadImage& c : cases) {
        SCOPED_TRACE(c.Path);
        // The recorder belongs to the fixture and would carry the last case's text into this one;
        // the listener is new in each pass.
        Messages.Clear();
        RecordingTransferListener listener;
        EXPECT_EQ(Client->Ftp->UploadImage(GameFolder("bad"), c.Path, listener), 0u);
        EXPECT_EQ(Messages.Texts(), (std::vector<std::string>{c.ReaderMessage}));
        EXPECT_EQ(listener.Messages(), (std::vector<std::string>{"Either bad iso or file does not exist"}));
        // The image is checked before the game folder is made, which also lets the cases share the
        // name "bad": a folder left by one would make the next fail for another reason.
        EXPECT_FALSE(PathExists(GameOnDisk("bad")));
        EXPECT_TRUE(listener.Files().empty());
    }
    // Checked once for all the cases, as they ran on the same connection: not even a refused MKD
    // may have been sent.
    if (auto* standIn = dynamic_cast<StandInConsole*>(Server.get())) {
        EXPECT_TRUE(imagetest::CreationCommands(*standIn).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ImageUploadServers, ::testing::Values("standin", "console-a", "proftpd"));

// One row per file: its name and size, as told and as sent.
struct FileRow {
    std::string Name;
    uint64_t Size;
};

// The rows are in the order of upload, and each file is matched by its position, so a swap of two
// files fails as well.
void ExpectRows(const RecordingTransferListener& listener, const std::vector<FileRow>& rows)
{
    const auto files = listener.Files();
    // Must end the helper on a mismatch, since the loop indexes files by the number of rows.
    ASSERT_EQ(files.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].Name);
        EXPECT_EQ(files[i].File.Name, rows[i].Name);
        EXPECT_EQ(files[i].File.Size, rows[i].Size);
        ASSERT_TRUE(files[i].Finished);
        EXPECT_EQ(files[i].Result.Outcome, TransferOutcome::Arrived);
        EXPECT_EQ(files[i].Result.Bytes, rows[i].Size);
        // An empty file has to report its progress too: its first and last values are then both 0.
        ASSERT_FALSE(files[i].Moves.empty()) << "no BytesMoved once both ends were open";
        EXPECT_EQ(files[i].Moves.front(), 0u);
        // The values are running totals and not steps, so the last one equals the file's size.
        EXPECT_EQ(files[i].Moves.back(), rows[i].Size);
    }
    EXPECT_EQ(listener.OutOfOrder(), 0);
}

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

TEST_F(ImageUploadProgress, FlatImageSizesAroundTheChunk)
{
    RecordingTransferListener listener;
    Client->Ftp->UploadImage(Server.RemotePath("Games/flat"), imagetest::FixtureImage("flat"), listener);
    // The sizes lie on both sides of 8192: nothing, one byte, one short block, exactly 8192, and
    // 8193, where a single byte is left over. A wrong step at the boundary would show in the last
    // value told.
    ExpectRows(listener, {
                             {"default.xbe", 384},
                             {"empty.bin", 0},
                             {"exact8192.bin", 8192},
                             {"one.txt", 1},
                             {"over8192.bin", 8193},
                         });
    EXPECT_TRUE(listener.Messages().empty());
    EXPECT_TRUE(Messages.Texts().empty());
}

// The count returned is the sum of the sizes attempted.
TEST_F(ImageUploadProgress, CountIsTheBytesAttempted)
{
    using xisotest::Node;
    // The sizes add up to 3072000: 1000000 + 1048000 = 2048000, with 1023999 it is 3071999, the
    // empty file adds nothing and e.bin adds the last byte.
    const std::vector<FileRow> rows = {
        {"a.bin", 1000000}, {"b.bin", 1048000}, {"c.bin", 1023999}, {"d.bin", 0}, {"e.bin", 1},
    };
    std::vector<Node> files;
    for (std::size_t i = 0; i < rows.size(); ++i)
        files.push_back(Node::File(rows[i].Name, xisotest::PatternBytes(rows[i].Size, static_cast<uint32_t>(i))));
    xisotest::ImageWriter writer;
    writer.Build(Node::Dir("", files));
    TempFolder local("quaylift-image");
    ASSERT_TRUE(writer.Save(local / "sizes.iso"));

    RecordingTransferListener listener;
    // A count that lost or repeated a byte at a file's end would miss this sum; the empty d.bin
    // must not disturb it.
    EXPECT_EQ(Client->Ftp->UploadImage(Server.RemotePath("Games/sizes"), local / "sizes.iso", listener), 3072000u);
    ExpectRows(listener, rows);
    // The expected lines come from the tree in memory and not from the saved image, so an error in
    // writing the image would show here too.
    EXPECT_EQ(imagetest::FolderManifest(Server.Root() + "/Games/sizes"), xisotest::ExpectedLines(Node::Dir("", files)));
    EXPECT_TRUE(listener.Messages().empty());
    EXPECT_TRUE(Messages.Texts().empty());
}

// The stand-in with passive mode refused: the upload works in active mode.
TEST(ImageUploadActiveMode, PassiveRefusedStandIn)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    xisotest::LargeFileSeeksScope seeks(true);
    StandInOptions options;
    // Set before the server is made, because the options are handed to its constructor.
    options.RefusePasv = true;
    StandInConsole server(options);
    MakeFolders(server.Root() + "/Games");
    UploadClient client(server);
    ASSERT_TRUE(client.Connect());
    MessageRecorder messages;
    RecordingTransferListener listener;
    uint64_t count = client.Ftp->UploadImage(server.RemotePath("Games/nested"), imagetest::FixtureImage("nested"), listener);
    // The sum of the file sizes in nested. ExpectAllArrived then checks that the files told to the
    // listener add up to the same number.
    EXPECT_EQ(count, 17677u);
    ExpectAllArrived(listener, count);
    EXPECT_EQ(imagetest::FolderManifest(server.Root() + "/Games/nested"), imagetest::FixtureManifest("nested"));
    EXPECT_TRUE(messages.Texts().empty());
    int active = 0;
    for (const std::string& line : server.Commands()) {
        // rfind gives 0 when the line starts with the word. No passive command may appear at all,
        // so the client has to use active mode from the first transfer and not after a refusal.
        EXPECT_NE(line.rfind("PASV", 0), 0u);
        EXPECT_NE(line.rfind("EPSV", 0), 0u);
        // Either command announces a port for the server to connect to, so both forms count.
        if (line.rfind("EPRT ", 0) == 0 || line.rfind("PORT ", 0) == 0)
            ++active;
    }
    // The nested image has six files. A port announced twice for one file, say EPRT and then PORT,
    // would raise the count above 6.
    EXPECT_EQ(active, 6) << "one active data connection per file";
}

} // namespace
