#include "tests/ftp/TestSettings.h"

#include "platform/ui/MessageBox.h"
#include "tests/harness/RecordingTransferListener.h"
#include "tests/harness/TempFolder.h"

#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

// Servers may list names in different orders, so results are sorted before comparing. The list is
// taken by value, which leaves the caller's own in its order.
template <typename List>
List Sorted(List list)
{
    // File entries are ordered by name alone; folder lists hold plain strings and compare
    // directly.
    list.sort([](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<List, FileList>)
            return a.Name < b.Name;
        else
            return a < b;
    });
    return list;
}

// Each test gets a new server and game folder for its parameter. Members are destroyed in reverse
// order, so Client goes before the Server it is connected to, and Timeouts, declared first, covers
// the whole life of both.
class XboxFtpFolderTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        Server = MakeFtpTestServer(GetParam());
        Client = std::make_unique<TestClient>(*Server, "E/Games");
        // The spaces and brackets check that a path reaches the server as one literal name,
        // neither split nor taken as a pattern.
        Game = Server->Root() + "/E/Games/Harbor 2 [PAL]";
        WriteTextFile(Game + "/default.xbe", std::string(10, 'x'));
        // A single byte above 127, which is not valid UTF-8 by itself, must come back unchanged.
        // The dot after it also ends the hex escape.
        WriteTextFile(Game + "/caf\xe9.xbe", std::string(20, 'x'));
        WriteTextFile(Game + "/README", std::string(7, 'x'));
        WriteTextFile(Game + "/media/intro.wmv", std::string(5, 'x'));
        WriteTextFile(Game + "/media/deep/a b", std::string(3, 'x'));
        MakeFolders(Game + "/empty");
    }

    std::string Remote(const std::string& relative) { return Server->RemotePath("E/Games/" + relative); }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    std::unique_ptr<FtpTestServer> Server;
    std::unique_ptr<TestClient> Client;
    std::string Game;
    MessageRecorder Messages;
};

TEST_P(XboxFtpFolderTest, ListsSubfoldersAndFiles)
{
    XboxFtp& ftp = *Client->Ftp;
    ASSERT_TRUE(ftp.Connect());
    // The list starts with an entry to show that listing appends to what the caller passes and
    // doesn't clear it.
    FolderList folders{"kept"};
    ftp.ListSubdirectories(Remote("Harbor 2 [PAL]"), folders);
    // Only direct subfolders count: media/deep is absent here, and so are the files.
    EXPECT_EQ(Sorted(folders), (FolderList{"empty", "kept", "media"}));
    FileList files{{"kept", 1}};
    ftp.ListFiles(Remote("Harbor 2 [PAL]"), files);
    files = Sorted(files);
    std::vector<std::pair<std::string, uint64_t>> seen;
    for (const FileEntry& e : files)
        seen.emplace_back(e.Name, e.Size);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, uint64_t>>{
                        {"README", 7}, {"caf\xe9.xbe", 20}, {"default.xbe", 10}, {"kept", 1}}));

    // A missing folder and an empty one both add nothing, so the caller can't tell them apart by
    // the list.
    FolderList none;
    ftp.ListSubdirectories(Remote("missing"), none);
    ftp.ListSubdirectories(Remote("Harbor 2 [PAL]/empty"), none);
    EXPECT_TRUE(none.empty());
    FileList noFiles;
    ftp.ListFiles(Remote("missing"), noFiles);
    ftp.ListFiles(Remote("Harbor 2 [PAL]/empty"), noFiles);
    EXPECT_TRUE(noFiles.empty());
    ftp.Disconnect();
}

TEST_P(XboxFtpFolderTest, TreeSizeCountsEveryFile)
{
    XboxFtp& ftp = *Client->Ftp;
    ASSERT_TRUE(ftp.Connect());
    // 10 + 20 + 7 (no dot in the name) + 5 + 3 (no dot, two levels down)
    EXPECT_EQ(ftp.GetTreeSize(Remote("Harbor 2 [PAL]")), 45u);
    EXPECT_EQ(ftp.GetTreeSize(Remote("Harbor 2 [PAL]/empty")), 0u);
    // Zero is also the answer for a missing folder, the same as for an empty one.
    EXPECT_EQ(ftp.GetTreeSize(Remote("missing")), 0u);
    ftp.Disconnect();
}

// E/Games/Harbor: four folders (Harbor, media, media/deep, empty) and 18
// bytes; its path on the console's disk.
std::string WriteFourFolderGame(const StandInConsole& console)
{
    const std::string game = console.Root() + "/E/Games/Harbor";
    WriteTextFile(game + "/default.xbe", std::string(10, 'x'));
    WriteTextFile(game + "/media/intro.wmv", std::string(5, 'x'));
    WriteTextFile(game + "/media/deep/a b", std::string(3, 'x'));
    // The empty folder adds no bytes but still costs one listing, which makes the expected count
    // four.
    MakeFolders(game + "/empty");
    return game;
}

// Counts the LIST and MLSD commands the console has recorded since it started, whichever of the
// two the client chose.
int Listings(const StandInConsole& console)
{
    int listings = 0;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // each match adds 1.
    for (const std::string& command : console.Commands())
        listings += command.rfind("LIST", 0) == 0 || command.rfind("MLSD", 0) == 0;
    return listings;
}

// Each folder is entered and listed once: no command goes back into a
// folder whose listing is done (a round trip a folder on a slow link).
TEST(XboxFtpTreeSize, ListsEachFolderOnceAndEntersItOnce)
{
    StandInConsole console;
    TestClient client(console, "E/Games");
    WriteFourFolderGame(console);
    XboxFtp& ftp = *client.Ftp;
    ASSERT_TRUE(ftp.Connect());
    bool complete = true;
    EXPECT_EQ(ftp.GetTreeSize(console.RemotePath("E/Games/Harbor"), &complete), 18u);
    EXPECT_TRUE(complete);
    ftp.Disconnect();
    EXPECT_EQ(Listings(console), 4) << "Harbor, media, deep, empty";
    std::map<std::string, int> entered;
    for (const std::string& command : console.Commands())
        if (command.rfind("CWD ", 0) == 0)
            ++entered[command.substr(4)];
    // Four different folders, each with a count of 1, rule out both a skipped folder and a return
    // to one already listed.
    EXPECT_EQ(entered.size(), 4u);
    for (const auto& [folder, times] : entered)
        EXPECT_EQ(times, 1) << folder;
}

// Every data connection costs the console a port for a while: the walks
// over a game's tree list each of its folders once.
TEST(XboxFtpTreeWalks, ListEachFolderOnce)
{
    struct Walk {
        const char* Name;
        std::function<void(XboxFtp&, const std::string& remote, const std::string& local)> Run;
        // Must be in sorted order, since it is compared with a sorted vector.
        std::vector<std::string> Left; // below the game folder on the console afterwards
    } walks[] = {
        {"download",
         [](XboxFtp& ftp, const std::string& remote, const std::string& local) {
             RecordingTransferListener listener;
             EXPECT_EQ(ftp.DownloadTree(local, remote, listener, 0), 18u);
             EXPECT_TRUE(listener.Messages().empty());
             EXPECT_EQ(ReadWholeFile(local + "/media/deep/a b"), "xxx");
         },
         {"default.xbe", "empty", "media", "media/deep", "media/deep/a b", "media/intro.wmv"}},
        {"delete",
         [](XboxFtp& ftp, const std::string& remote, const std::string&) { EXPECT_TRUE(ftp.DeleteTree(remote)); },
         {}},
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.Name);
        // A new console for each walk starts the command record at zero and gives the walk a full
        // tree, which an earlier delete would have emptied.
        StandInConsole console;
        TestClient client(console, "E/Games");
        const std::string game = WriteFourFolderGame(console);
        TempFolder local("quaylift-walk");
        XboxFtp& ftp = *client.Ftp;
        ASSERT_TRUE(ftp.Connect());
        walk.Run(ftp, console.RemotePath("E/Games/Harbor"), local.Path() + "/Harbor");
        ftp.Disconnect();
        EXPECT_EQ(Listings(console), 4) << "Harbor, media, deep, empty";
        std::vector<std::string> left;
        // The iterator throws if the game folder is gone, so the delete walk passes only when the
        // folder remains with nothing in it.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(game))
            left.push_back(std::filesystem::relative(entry.path(), game).string());
        // Directory iteration has no fixed order.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, walk.Left);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, XboxFtpFolderTest, ::testing::Values("proftpd", "standin", "console-a", "console-b"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // The hyphen isn't allowed in a test name, so "console-b" is shown as
                             // "console_b".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
