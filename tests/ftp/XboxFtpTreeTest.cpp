/*
 * Copies whole game folders between a local temporary folder and an FTP server, in both
 * directions, and checks the trees, the returned byte counts and what the transfer listener heard.
 * The fixture starts the server named by the test parameter and builds a client for it; each test
 * connects by itself. Remote content is prepared and checked directly on disk under the server's
 * root, so a fault in one direction cannot hide behind the other. The last test stands apart from
 * the fixture: it feeds the client a crafted directory listing and looks for anything written
 * outside the target.
 */
#include "tests/ftp/TestSettings.h"

#include "platform/ui/MessageBox.h"
#include "tests/harness/RecordingTransferListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Every path below root (relative, sorted), with "/" after folders.
std::vector<std::string> TreeOf(const std::string& root)
{
    // The slash keeps a file and a folder of one name distinct, and the sort is needed because
    // directory iteration has no fixed order. A root that does not exist throws, so a call that
    // returns an empty list also proves that the folder is there.
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string relative = fs::relative(entry.path(), root).string();
        paths.push_back(entry.is_directory() ? relative + "/" : relative);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Same names, same kinds, same bytes.
void ExpectSameTree(const std::string& expected, const std::string& actual)
{
    auto paths = TreeOf(expected);
    // A fatal failure leaves only this helper, not the calling test. It also keeps the loop below
    // from comparing files that exist on one side alone.
    ASSERT_EQ(paths, TreeOf(actual));
    for (const std::string& path : paths) {
        if (path.back() != '/') {
            EXPECT_TRUE(SameFileContent(expected + "/" + path, actual + "/" + path)) << path;
        }
    }
}

// Five files of 8193, 0, 8192, 30000 and 17 bytes, 46402 in all. GameFoldersGoBothWaysByteForByte
// repeats these sizes in its total and counts five files each way, so a change here must be made
// there too.
void MakeGame(const std::string& folder)
{
    WritePatternFile(folder + "/default.xbe", 8193);
    WritePatternFile(folder + "/empty file", 0);
    WritePatternFile(folder + "/README", 8192);
    WritePatternFile(folder + "/media/intro [1].wmv", 30000);
    // The bytes E9 and FC are not valid UTF-8 here, so the names must pass through as raw bytes.
    // Each hex escape ends at the following slash or dot; a hex digit there would be taken into
    // it.
    WritePatternFile(folder + "/media/caf\xe9/\xfc.bin", 17);
    // Holds no file, so it adds nothing to the byte count or the listener's files; only the tree
    // comparison notices if it is lost.
    MakeFolders(folder + "/saves");
}

class XboxFtpTreeTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        Server = MakeFtpTestServer(GetParam());
        MakeFolders(Server->Root() + "/E/Games");
        Client = std::make_unique<TestClient>(*Server, "E/Games");
    }

    // Two views of one folder: RemoteGame is the path given to the client, ServedGame the place on
    // this disk where the server keeps it.
    std::string RemoteGame(const std::string& name) { return Server->RemotePath("E/Games/" + name); }
    std::string ServedGame(const std::string& name) { return Server->Root() + "/E/Games/" + name; }

    // Members are destroyed in reverse order: the time-outs outlast both server and client, and
    // the client goes before the server it was built from.
    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    std::unique_ptr<FtpTestServer> Server;
    std::unique_ptr<TestClient> Client;
    TempFolder Local{"quaylift-local"};
    // Listener hears what the copy reports, while Messages records message boxes, which these
    // copies must not show.
    RecordingTransferListener Listener;
    MessageRecorder Messages;
};

TEST_P(XboxFtpTreeTest, GameFoldersGoBothWaysByteForByte)
{
    XboxFtp& ftp = *Client->Ftp;
    MakeGame(Local / "Harbor [PAL]");
    ASSERT_TRUE(ftp.Connect());
    uint64_t total = 8193 + 0 + 8192 + 30000 + 17;
    EXPECT_EQ(ftp.UploadTree(RemoteGame("Harbor [PAL]"), Local / "Harbor [PAL]", Listener, 0), total);
    ExpectSameTree(Local / "Harbor [PAL]", ServedGame("Harbor [PAL]"));

    // The last argument is a running count that the copy adds to: 100 + 46402 gives 46502.
    EXPECT_EQ(ftp.DownloadTree(Local / "back", RemoteGame("Harbor [PAL]"), Listener, 100), total + 100);
    ExpectSameTree(Local / "Harbor [PAL]", Local / "back");
    ftp.Disconnect();
    // Each file started and ended once each way, whole.
    const auto files = Listener.Files();
    // The listener was not cleared after the upload, so it holds both directions.
    EXPECT_EQ(files.size(), 2 * 5u);
    for (const auto& file : files) {
        EXPECT_TRUE(file.Finished) << file.File.Name;
        EXPECT_EQ(file.Result.Outcome, TransferOutcome::Arrived) << file.File.Name;
        EXPECT_EQ(file.Result.Bytes, file.File.Size) << file.File.Name;
    }
    EXPECT_EQ(Listener.OutOfOrder(), 0);
    EXPECT_TRUE(Listener.Messages().empty());
    EXPECT_TRUE(Messages.Texts().empty());
}

// The files in the order they go, with the listed sizes the window's game
// bar adds up (its units: tests/app).
TEST_P(XboxFtpTreeTest, SubfoldersBeforeFiles)
{
    XboxFtp& ftp = *Client->Ftp;
    // By name a.xbe would come before b.wmv, so the order expected below can only come from going
    // into media first.
    WritePatternFile(Local / "Game/a.xbe", 1000000);
    WritePatternFile(Local / "Game/media/b.wmv", 1048000);
    auto sizes = [](const RecordingTransferListener& listener) {
        std::vector<uint64_t> listed;
        for (const auto& file : listener.Files())
            listed.push_back(file.File.Size);
        return listed;
    };
    ASSERT_TRUE(ftp.Connect());
    EXPECT_EQ(ftp.UploadTree(RemoteGame("Game"), Local / "Game", Listener, 0), 2048000u);
    EXPECT_EQ(Listener.Names(), (std::vector<std::string>{"b.wmv", "a.xbe"}));
    EXPECT_EQ(sizes(Listener), (std::vector<uint64_t>{1048000, 1000000}));

    // A fresh listener, since the first one still holds the upload's names and sizes.
    RecordingTransferListener down;
    EXPECT_EQ(ftp.DownloadTree(Local / "Copy", RemoteGame("Game"), down, 0), 2048000u);
    EXPECT_EQ(down.Names(), (std::vector<std::string>{"b.wmv", "a.xbe"}));
    EXPECT_EQ(sizes(down), (std::vector<uint64_t>{1048000, 1000000}));

    WritePatternFile(ServedGame("Small/one.bin"), 1023999);
    RecordingTransferListener small;
    EXPECT_EQ(ftp.DownloadTree(Local / "Small", RemoteGame("Small"), small, 0), 1023999u);
    EXPECT_EQ(sizes(small), (std::vector<uint64_t>{1023999}));
    ftp.Disconnect();
}

TEST_P(XboxFtpTreeTest, ExistingFolders)
{
    XboxFtp& ftp = *Client->Ftp;
    ASSERT_TRUE(ftp.Connect());
    // Uploading onto an existing remote folder: the message, nothing uploaded.
    MakeFolders(ServedGame("There"));
    WriteTextFile(Local / "There/a.xbe", "new");
    // The starting count of 7 comes back unchanged, which shows that nothing was added.
    EXPECT_EQ(ftp.UploadTree(RemoteGame("There"), Local / "There", Listener, 7), 7u);
    EXPECT_EQ(Listener.Messages(),
              (std::vector<std::string>{"Couldn't create directory " + RemoteGame("There") + " on remote disk"}));
    EXPECT_FALSE(PathExists(ServedGame("There/a.xbe")));
    EXPECT_TRUE(Listener.Files().empty());
    Listener.Clear();

    // Downloading into an existing local folder reuses it and overwrites.
    WriteTextFile(ServedGame("Game/a.xbe"), "remote");
    // At 14 bytes this is longer than the 6 of "remote", so a file overwritten without being cut
    // short would keep a tail and fail the comparison.
    WriteTextFile(Local / "Game/a.xbe", "old and longer");
    WriteTextFile(Local / "Game/mine.txt", "mine");
    EXPECT_EQ(ftp.DownloadTree(Local / "Game", RemoteGame("Game"), Listener, 0), 6u);
    EXPECT_EQ(ReadWholeFile(Local / "Game/a.xbe"), "remote");
    EXPECT_EQ(ReadWholeFile(Local / "Game/mine.txt"), "mine");
    EXPECT_TRUE(Listener.Messages().empty());
    Listener.Clear();

    // A local target that cannot be made: the message, the count unchanged.
    WriteTextFile(Local / "file", "a file, not a folder");
    // The remote Game folder exists from the step before, so only the local side can fail: no
    // folder can be made below a plain file.
    EXPECT_EQ(ftp.DownloadTree(Local / "file/Game", RemoteGame("Game"), Listener, 3), 3u);
    EXPECT_EQ(Listener.Messages(),
              (std::vector<std::string>{"Couldn't create directory " + (Local / "file/Game") + " on local disk"}));
    EXPECT_TRUE(Listener.Files().empty());
    ftp.Disconnect();
    EXPECT_TRUE(Messages.Texts().empty()) << "the engine showed a message box";
}

TEST_P(XboxFtpTreeTest, EmptyAndMissingFolders)
{
    XboxFtp& ftp = *Client->Ftp;
    ASSERT_TRUE(ftp.Connect());
    MakeFolders(ServedGame("Empty"));
    MakeFolders(Local / "Empty up");
    EXPECT_EQ(ftp.DownloadTree(Local / "Empty", RemoteGame("Empty"), Listener, 0), 0u);
    EXPECT_TRUE(TreeOf(Local / "Empty").empty());
    EXPECT_EQ(ftp.UploadTree(RemoteGame("Empty up"), Local / "Empty up", Listener, 0), 0u);
    EXPECT_TRUE(TreeOf(ServedGame("Empty up")).empty());
    // No file started or ended (the window's game bar stays where it stood).
    EXPECT_TRUE(Listener.Files().empty());
    EXPECT_TRUE(Listener.Messages().empty());
    // A source folder that is gone (deleted or renamed on the server since
    // the copy began): an empty local folder, and the problem says so.
    EXPECT_EQ(ftp.DownloadTree(Local / "Gone", RemoteGame("Gone"), Listener, 0), 0u);
    EXPECT_TRUE(PathExists(Local / "Gone"));
    ftp.Disconnect();
    EXPECT_TRUE(Listener.Files().empty());
    EXPECT_EQ(Listener.Messages(), (std::vector<std::string>{"Folder " + RemoteGame("Gone") +
                                                             " is no longer on the Xbox (deleted or renamed during "
                                                             "the copy)"}));
    EXPECT_TRUE(Messages.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, XboxFtpTreeTest, ::testing::Values("proftpd", "standin", "console-a", "console-b"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest allows only letters, digits and underscores in parameter
                             // names, so "console-a" becomes "console_a".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(XboxFtpTreeNames, NamesThatAreNoLocalEntryAreSkippedWithAMessage)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    StandInOptions options;
    // The extra lines are written in the style of a LIST reply, not as MLSD facts, so the listing
    // has to come by LIST.
    options.Mlsd = "none";
    // The first three are skipped with a message each; "." and ".." are passed over without one.
    options.ExtraListLines = {
        "-rw-r--r-- 1 XBOX XBOX 5 Jan 01 2004 ../escape.txt",
        "drwxr-xr-x 1 XBOX XBOX 0 Jan 01 2004 ../../outside",
        "-rw-r--r-- 1 XBOX XBOX 5 Jan 01 2004 /etc/absolute",
        "drwxr-xr-x 1 XBOX XBOX 0 Jan 01 2004 ..",
        "drwxr-xr-x 1 XBOX XBOX 0 Jan 01 2004 .",
    };
    StandInConsole server(options);
    WriteTextFile(server.Root() + "/E/Games/Game/good.xbe", "good");
    // A real file on the server: a backslash is an ordinary character in a POSIX name, yet the
    // client must refuse it.
    WriteTextFile(server.Root() + "/E/Games/Game/..\\back.xbe", "back");
    TempFolder local("quaylift-local");
    // The target lies two levels deep so that an escape would still land inside local, where
    // TreeOf sees it: from target/Game, "../escape.txt" leads to target/escape.txt and
    // "../../outside" to local/outside.
    MakeFolders(local / "target");
    TestClient client(server, "E/Games");
    RecordingTransferListener listener;
    MessageRecorder messages;
    ASSERT_TRUE(client.Ftp->Connect());
    client.Ftp->DownloadTree(local / "target/Game", "/E/Games/Game", listener, 0);
    client.Ftp->Disconnect();

    EXPECT_EQ(TreeOf(local.Path()), (std::vector<std::string>{"target/", "target/Game/", "target/Game/good.xbe"}));
    EXPECT_TRUE(messages.Texts().empty()) << "the engine showed a message box";
    auto texts = listener.Messages();
    // Sorted so that the check does not depend on the order in which the server lists the entries.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Skipped \"../../outside\" in /E/Games/Game: not a valid local file name",
                         "Skipped \"../escape.txt\" in /E/Games/Game: not a valid local file name",
                         "Skipped \"..\\back.xbe\" in /E/Games/Game: not a valid local file name",
                         "Skipped \"/etc/absolute\" in /E/Games/Game: not a valid local file name",
                     }));
}

} // namespace
