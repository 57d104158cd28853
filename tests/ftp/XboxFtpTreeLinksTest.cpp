// Tree copies and what a local game holds besides folders and files: an
// upload sends what the walk of the game yields and names the rest; a
// download never writes through a link that is in its target already.

#include "tests/ftp/TestSettings.h"

#include "platform/ui/MessageBox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Every path below root (relative, sorted), "/" after folders, "@" after
// links; links are not followed.
std::vector<std::string> TreeOf(const std::string& root)
{
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = entry.path().lexically_relative(root).string();
        paths.push_back(entry.is_symlink() ? relative + "@" : entry.is_directory() ? relative + "/" : relative);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Hears problems and file ends; completes a copy when asked to.
class RecordingListener : public TransferListener {
public:
    void FileFinished(const TransferFileInfo& file, const TransferFileResult& result) override
    {
        Ends.push_back(file.Name + (result.Outcome == TransferOutcome::Arrived ? " arrived" : " failed"));
    }
    void Problem(const std::string& path, const std::string& text, const std::string&) override
    {
        Problems.push_back(path + " | " + text);
    }
    bool Completing() const override { return Complete; }

    std::vector<std::string> Sorted() const
    {
        std::vector<std::string> problems = Problems;
        std::sort(problems.begin(), problems.end());
        return problems;
    }

    bool Complete = false;
    std::vector<std::string> Ends;
    std::vector<std::string> Problems;
};

class XboxFtpTreeLinks : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        Server = MakeFtpTestServer(GetParam());
        MakeFolders(Server->Root() + "/E/Games");
        Client = std::make_unique<TestClient>(*Server, "E/Games");
        ASSERT_TRUE(Client->Ftp->Connect());
    }
    void TearDown() override
    {
        if (Client)
            Client->Ftp->Disconnect();
    }

    std::string RemoteGame(const std::string& name) { return Server->RemotePath("E/Games/" + name); }
    std::string ServedGame(const std::string& name) { return Server->Root() + "/E/Games/" + name; }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    std::unique_ptr<FtpTestServer> Server;
    std::unique_ptr<TestClient> Client;
    TempFolder Local{"quaylift-local"};
    MessageRecorder Messages;
};

// A pipe, links out of the game, a link to a device and folders linking to
// each other: the upload ends, sends the folders and files of the game and
// nothing else, and names each entry it left out.
TEST_P(XboxFtpTreeLinks, AnUploadSendsWhatTheWalkYieldsAndNamesTheRest)
{
    const std::string game = Local / "games/Harbor";
    WritePatternFile(game + "/default.xbe", 300);
    WritePatternFile(game + "/media/intro.wmv", 9000);
    WritePatternFile(game + "/A/x", 10);
    WritePatternFile(game + "/B/y", 20);
    WriteTextFile(Local / "secret.txt", "not the game's");
    WritePatternFile(Local / "elsewhere/big.bin", 5000);
    ASSERT_EQ(::mkfifo((game + "/media/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((Local / "secret.txt").c_str(), (game + "/media/etc").c_str()), 0);
    ASSERT_EQ(::symlink("../../../elsewhere", (game + "/media/more").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", (game + "/zero").c_str()), 0);
    ASSERT_EQ(::symlink(".", (game + "/self").c_str()), 0);
    ASSERT_EQ(::symlink("../B", (game + "/A/toB").c_str()), 0);
    ASSERT_EQ(::symlink("../A", (game + "/B/toA").c_str()), 0);
    ASSERT_EQ(::symlink("default.xbe", (game + "/copy.xbe").c_str()), 0);

    RecordingListener listener;
    const std::string remote = RemoteGame("Harbor");
    EXPECT_EQ(Client->Ftp->UploadTree(remote, game, listener, 0), 300u + 9000 + 10 + 20 + 300);
    EXPECT_EQ(TreeOf(ServedGame("Harbor")), (std::vector<std::string>{"A/", "A/x", "B/", "B/y", "copy.xbe",
                                                                        "default.xbe", "media/", "media/intro.wmv"}));
    EXPECT_TRUE(SameFileContent(game + "/default.xbe", ServedGame("Harbor/copy.xbe")));
    EXPECT_EQ(listener.Sorted(), (std::vector<std::string>{
                                     remote + "/A/toB | Not sent (a link to a folder of the game): " + game + "/A/toB",
                                     remote + "/B/toA | Not sent (a link to a folder of the game): " + game + "/B/toA",
                                     remote + "/media/etc | Not sent (a link out of the game): " + game + "/media/etc",
                                     remote + "/media/more | Not sent (a link out of the game): " + game + "/media/more",
                                     remote + "/media/pipe | Not sent (a named pipe): " + game + "/media/pipe",
                                     remote + "/self | Not sent (a link to a folder of the game): " + game + "/self",
                                     remote + "/zero | Not sent (a link to a device): " + game + "/zero",
                                 }));
    EXPECT_TRUE(Messages.Texts().empty());
}

// A file that is no plain file by the time it is sent (a pipe put where the
// walk saw a file) fails with its reason, and the server never hears of it.
TEST_P(XboxFtpTreeLinks, ASourceThatIsNoPlainFileIsRefusedBeforeTheServerHearsOfIt)
{
    ASSERT_TRUE(Client->Ftp->GetConnection()->SetCurrentDirectory(Server->RemotePath("E/Games")));
    const std::string pipe = Local / "pipe.bin";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Finish : RecordingListener {
        void FileFinished(const TransferFileInfo& file, const TransferFileResult& result) override
        {
            Result = result;
            RecordingListener::FileFinished(file, result);
        }
        TransferFileResult Result;
    } listener;
    EXPECT_FALSE(Client->Ftp->UploadFile(pipe, "pipe.bin", 100, listener));
    EXPECT_EQ(listener.Result.Outcome, TransferOutcome::Failed);
    EXPECT_EQ(listener.Result.Reason, "the local file could not be opened: not a regular file");
    EXPECT_FALSE(PathExists(ServedGame("pipe.bin"))) << "the remote file was created first";
    MakeFolders(Local / "folder.bin");
    EXPECT_FALSE(Client->Ftp->UploadFile(Local / "folder.bin", "folder.bin", 100, listener));
    EXPECT_EQ(listener.Result.Reason, "the local file could not be opened: not a regular file");
    EXPECT_FALSE(PathExists(ServedGame("folder.bin")));
}

// A sentinel folder and file outside the target; links to them in the
// target where the game's media folder and default.xbe belong. Neither the
// first copy nor one completing the game writes through them.
TEST_P(XboxFtpTreeLinks, ADownloadNeverWritesThroughALinkInItsTarget)
{
    WritePatternFile(ServedGame("Harbor/default.xbe"), 8193);
    WritePatternFile(ServedGame("Harbor/media/intro.wmv"), 9000);
    WritePatternFile(ServedGame("Harbor/media/deeper/outro.wmv"), 700);
    WritePatternFile(ServedGame("Harbor/pipe.bin"), 10);
    WritePatternFile(ServedGame("Harbor/notes/a.txt"), 5);
    WriteTextFile(Local / "sentinel/keep.txt", "keep");
    WriteTextFile(Local / "sentinel.xbe", "sentinel file");
    const std::vector<std::string> sentinel = TreeOf(Local / "sentinel");
    const std::string target = Local / "games/Harbor";
    MakeFolders(target);
    ASSERT_EQ(::symlink((Local / "sentinel").c_str(), (target + "/media").c_str()), 0);
    ASSERT_EQ(::mkfifo((target + "/pipe.bin").c_str(), 0600), 0);
    WriteTextFile(target + "/notes", "a file where a folder belongs");
    const std::string remote = RemoteGame("Harbor");

    for (bool completing : {false, true}) {
        SCOPED_TRACE(completing ? "completing" : "first copy");
        if (completing) {
            ASSERT_TRUE(fs::remove(target + "/default.xbe"));
            ASSERT_EQ(::symlink((Local / "sentinel.xbe").c_str(), (target + "/default.xbe").c_str()), 0);
        }
        RecordingListener listener;
        listener.Complete = completing;
        Client->Ftp->DownloadTree(target, remote, listener, 0);

        EXPECT_EQ(TreeOf(Local / "sentinel"), sentinel);
        EXPECT_EQ(ReadWholeFile(Local / "sentinel/keep.txt"), "keep");
        EXPECT_EQ(ReadWholeFile(Local / "sentinel.xbe"), "sentinel file");
        std::vector<std::string> expected = {
            remote + "/media | " + target + "/media is a link on this PC; nothing was written through it",
            remote + "/notes | " + target + "/notes is not a folder on this PC; nothing was written into it",
            remote + "/pipe.bin | " + target + "/pipe.bin is not a plain file on this PC; nothing was written to it",
        };
        if (completing)
            expected.insert(expected.begin(), remote + "/default.xbe | " + target +
                                                  "/default.xbe is a link on this PC; nothing was written through it");
        EXPECT_EQ(listener.Sorted(), expected);
        EXPECT_EQ(listener.Ends, completing ? std::vector<std::string>{}
                                            : std::vector<std::string>{"default.xbe arrived"});
    }
    EXPECT_EQ(TreeOf(target), (std::vector<std::string>{"default.xbe@", "media@", "notes", "pipe.bin"}));
    EXPECT_TRUE(Messages.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, XboxFtpTreeLinks, ::testing::Values("proftpd", "standin"),
                         [](const auto& info) { return info.param; });

} // namespace
