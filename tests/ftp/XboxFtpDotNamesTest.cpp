// Games holding names that begin with a dot (".nfo", a ".meta" folder) are
// sized, downloaded and deleted whole on every server, vsftpd included,
// whose bare LIST leaves such names out.

#include "tests/ftp/TestSettings.h"

#include "platform/ui/MessageBox.h"
#include "tests/harness/RecordingTransferListener.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Runs one game through size, download and delete on one connection, once for each server named at
// the end. The game mixes plain and dot names at two levels, so a walk that skips a dot name gives
// a wrong total, a missing local file or a folder that can't be removed.
class XboxFtpDotNamesTest : public ::testing::TestWithParam<std::string> {};

TEST_P(XboxFtpDotNamesTest, GameWithDotNamesIsSizedCopiedAndDeletedWhole)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    MessageRecorder messages;
    auto server = MakeFtpTestServer(GetParam());
    const std::string game = server->Root() + "/E/Games/Harbor";
    WritePatternFile(game + "/default.xbe", 1000);
    WritePatternFile(game + "/.nfo", 20);
    WritePatternFile(game + "/.meta/.index", 300);
    WritePatternFile(game + "/.meta/cover.png", 4000);
    TestClient client(*server, "E/Games");
    TempFolder local("quaylift-local");
    RecordingTransferListener listener;

    XboxFtp& ftp = *client.Ftp;
    ASSERT_TRUE(ftp.Connect());
    const std::string remote = server->RemotePath("E/Games/Harbor");
    // The sizes add up to 5320, and each omission shows: without .nfo the total is 5300, without
    // the .meta folder 1020.
    EXPECT_EQ(ftp.GetTreeSize(remote), 1000u + 20 + 300 + 4000);
    EXPECT_EQ(ftp.DownloadTree(local / "Harbor", remote, listener, 0), 1000u + 20 + 300 + 4000);
    for (const char* name : {"default.xbe", ".nfo", ".meta/.index", ".meta/cover.png"})
        EXPECT_TRUE(SameFileContent(game + "/" + name, local / "Harbor/" + name)) << name;
    EXPECT_TRUE(listener.Messages().empty());

    EXPECT_TRUE(ftp.DeleteTree(remote));
    // DeleteTree empties the folder but leaves the folder itself, so it is removed separately,
    // after its contents.
    EXPECT_TRUE(ftp.GetConnection()->RemoveDirectory(remote));
    ftp.Disconnect();
    EXPECT_FALSE(PathExists(game)) << "the game folder stayed behind";
    EXPECT_TRUE(messages.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, XboxFtpDotNamesTest,
                         ::testing::Values("vsftpd", "proftpd", "standin", "console-a", "console-b"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // Test names may hold only letters, digits and underscores, so
                             // "console-a" becomes "console_a".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
