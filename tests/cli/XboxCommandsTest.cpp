// The commands on the Xbox, run as the real program against the stand-in
// console (both listing forms) and Debian's proftpd; what arrives is
// compared byte for byte on the server's disk.

#include "CliProcess.h"
#include "ImageUploadSupport.h"  // tests/ftp_image: FolderManifest, fixtures
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include <map>

namespace {

class XboxCommands : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        Server = MakeFtpTestServer(GetParam());
        MakeFolders(Server->Root() + "/Games");
        // A folder game with files at several levels, sizes around the
        // transfer chunks, an empty file and an empty folder.
        WritePatternFile(Local / "Harbor Nights/default.xbe", 300'001);
        WritePatternFile(Local / "Harbor Nights/media/intro.wmv", 8192);
        WriteTextFile(Local / "Harbor Nights/media/sub/readme.txt", "hello");
        WriteTextFile(Local / "Harbor Nights/empty.bin", "");
        MakeFolders(Local / "Harbor Nights/saves");
        // An image, which arrives as a folder without ".iso".
        WriteTextFile(Local / "Tidepool.iso", ReadWholeFile(imagetest::FixtureImage("nested")));
    }

    // The program with the server's endpoint as flags and the password in
    // the environment.
    CliResult Run(std::vector<std::string> args, const std::string& input = "")
    {
        std::vector<std::string> all{"--host", Server->Address(), "--user", Server->User(), "--xbox-dir",
                                     Server->RemotePath("Games")};
        all.insert(all.end(), args.begin(), args.end());
        return RunCli({all, Local.Path(), {{"QUAYLIFT_PASSWORD", Server->Password()}}, input});
    }

    std::string OnServer(const std::string& game) const { return Server->Root() + "/Games/" + game; }

    TempFolder Local{"quaylift-cli-local"};
    std::unique_ptr<FtpTestServer> Server;
};

TEST_P(XboxCommands, PutListDuGetMvRmLaunch)
{
    // put: a folder game and an image, by relative and absolute path.
    CliResult put = Run({"put", "Harbor Nights", Local / "Tidepool.iso"});
    ASSERT_EQ(put.Status, 0) << put.Err;
    EXPECT_EQ(imagetest::FolderManifest(OnServer("Harbor Nights")), imagetest::FolderManifest(Local / "Harbor Nights"));
    EXPECT_EQ(imagetest::FolderManifest(OnServer("Tidepool")), imagetest::FixtureManifest("nested"));
    EXPECT_NE(put.Err.find("Copied 2 games, "), std::string::npos) << put.Err;
    EXPECT_EQ(put.Out, "");  // progress and report go to stderr

    // list: names and sizes, as JSON and as text.
    const uint64_t harbor = 300'001 + 8192 + 5;
    const uint64_t tidepool = 17'677;
    CliResult listed = Run({"list", "--json"});
    ASSERT_EQ(listed.Status, 0) << listed.Err;
    std::map<std::string, uint64_t> games;
    for (const auto& game : nlohmann::json::parse(listed.Out))
        games[game["name"].get<std::string>()] = game["size"].get<uint64_t>();
    EXPECT_EQ(games, (std::map<std::string, uint64_t>{{"Harbor Nights", harbor}, {"Tidepool", tidepool}}));
    CliResult text = Run({"list"});
    EXPECT_EQ(text.Status, 0);
    EXPECT_NE(text.Out.find("[0.0 gigs] Harbor Nights\n"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("[0.0 gigs] Tidepool\n"), std::string::npos) << text.Out;

    // du, as text and as JSON.
    CliResult du = Run({"du", "Harbor Nights"});
    EXPECT_EQ(du.Status, 0);
    EXPECT_EQ(du.Out, std::to_string(harbor) + "\tHarbor Nights\n");
    CliResult duJson = Run({"du", "--json", "Tidepool"});
    EXPECT_EQ(nlohmann::json::parse(duJson.Out)[0]["size"].get<uint64_t>(), tidepool);

    // get: both games into DIR/GAME, byte for byte.
    CliResult got = Run({"get", "Harbor Nights", "Tidepool", "--to", "back"});
    ASSERT_EQ(got.Status, 0) << got.Err;
    EXPECT_EQ(imagetest::FolderManifest(Local / "back/Harbor Nights"), imagetest::FolderManifest(OnServer("Harbor Nights")));
    EXPECT_EQ(imagetest::FolderManifest(Local / "back/Tidepool"), imagetest::FixtureManifest("nested"));

    // mv: renamed; onto a name that is taken: refused, nothing changes.
    EXPECT_EQ(Run({"mv", "Harbor Nights", "Harbor"}).Status, 0);
    EXPECT_TRUE(PathExists(OnServer("Harbor/default.xbe")));
    EXPECT_FALSE(PathExists(OnServer("Harbor Nights")));
    CliResult taken = Run({"mv", "Harbor", "Tidepool"});
    EXPECT_EQ(taken.Status, 1);
    EXPECT_NE(taken.Err.find("Tidepool already exists"), std::string::npos) << taken.Err;
    EXPECT_TRUE(PathExists(OnServer("Harbor/default.xbe")));
    EXPECT_TRUE(PathExists(OnServer("Tidepool/r1.dat")));

    // launch: the stand-in of console A records what it was told to run.
    if (GetParam() == "console-a") {
        EXPECT_EQ(Run({"launch", "Tidepool"}).Status, 0);
        auto* console = dynamic_cast<StandInConsole*>(Server.get());
        ASSERT_EQ(console->Executed().size(), 1u);
        EXPECT_EQ(console->Executed()[0].Folder, Server->RemotePath("Games/Tidepool"));
        EXPECT_EQ(console->Executed()[0].Argument, "default.xbe");
    }
    EXPECT_EQ(Run({"launch", "Nowhere"}).Status, 1);

    // rm: without a terminal and without --yes nothing goes; with --yes
    // the whole tree goes, and only that game.
    CliResult asked = Run({"rm", "Harbor"}, "y\n");
    EXPECT_EQ(asked.Status, 1);
    EXPECT_NE(asked.Err.find("not deleting Harbor"), std::string::npos) << asked.Err;
    EXPECT_TRUE(PathExists(OnServer("Harbor/media/sub/readme.txt")));
    EXPECT_EQ(Run({"rm", "--yes", "Harbor"}).Status, 0);
    EXPECT_FALSE(PathExists(OnServer("Harbor")));
    EXPECT_TRUE(PathExists(OnServer("Tidepool/r1.dat")));
    EXPECT_EQ(Run({"rm", "-y", "Harbor"}).Status, 1);  // gone already
}

TEST_P(XboxCommands, PutOfAGameAlreadyThereAndOfWhatIsNoGameFail)
{
    MakeFolders(OnServer("Harbor Nights"));
    WriteTextFile(Local / "notes.txt", "not a game");
    CliResult put = Run({"put", "Harbor Nights", "notes.txt", "missing", "Tidepool.iso"});
    EXPECT_EQ(put.Status, 1);
    EXPECT_NE(put.Err.find("notes.txt: neither a game folder nor an .iso image"), std::string::npos) << put.Err;
    EXPECT_NE(put.Err.find("missing: No such file or directory"), std::string::npos) << put.Err;
    EXPECT_NE(put.Err.find("Harbor Nights: "), std::string::npos) << put.Err;
    // What could go, went.
    EXPECT_EQ(imagetest::FolderManifest(OnServer("Tidepool")), imagetest::FixtureManifest("nested"));
    EXPECT_FALSE(PathExists(OnServer("Harbor Nights/default.xbe")));
}

// A game with a folder that cannot be listed has a short size: list, its
// JSON and du all say so and end with status 1, never as a clean result.
TEST(XboxCommandsShortSizes, AGameThatCannotBeListedWholeIsMarkedAndFails)
{
    MisbehavingOptions options;
    options.Fault = Misbehaviour::ListRefused;
    options.FaultPath = "/E/Games/Harbor/media";
    MisbehavingServer server(options);
    WritePatternFile(server.Root() + "/E/Games/Harbor/default.xbe", 3000);
    WritePatternFile(server.Root() + "/E/Games/Harbor/media/intro.wmv", 5000000);
    TempFolder here("quaylift-cli-short");
    const auto run = [&](std::vector<std::string> args) {
        std::vector<std::string> all{"--host", server.Address(), "--user", server.User(), "--xbox-dir", "/E/Games"};
        all.insert(all.end(), args.begin(), args.end());
        return RunCli({all, here.Path(), {{"QUAYLIFT_PASSWORD", server.Password()}}, ""});
    };
    const CliResult list = run({"list"});
    EXPECT_EQ(list.Status, 1) << list.Err;
    EXPECT_EQ(list.Out.rfind("[0.0 gigs, incomplete] Harbor\n", 0), 0u) << list.Out;
    const CliResult json = run({"list", "--json"});
    EXPECT_EQ(json.Status, 1) << json.Err;
    const nlohmann::json games = nlohmann::json::parse(json.Out);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0]["size"], 3000);
    EXPECT_EQ(games[0]["complete"], false);
    const CliResult du = run({"du", "Harbor"});
    EXPECT_EQ(du.Status, 1) << du.Err;
    EXPECT_NE(du.Err.find("Harbor: a folder of it could not be listed whole; the size is short"), std::string::npos) << du.Err;
}

// A line of the games folder's listing that cannot be read may be a game:
// both front ends say the list may lack one, and the command line fails.
TEST(XboxCommandsShortSizes, AGamesListingWithALineThatCannotBeReadIsNoCleanList)
{
    MisbehavingOptions options;
    options.Fault = Misbehaviour::ListOddLines;
    options.FaultPath = "/E/Games";
    options.OddLines = {"drwxr-xr-x 1 XBOX XBOX 0 Sometime Soon Harbor II"};
    MisbehavingServer server(options);
    WritePatternFile(server.Root() + "/E/Games/Harbor/default.xbe", 3000);
    TempFolder here("quaylift-cli-odd");
    const CliResult list = RunCli({{"--host", server.Address(), "--user", server.User(), "--xbox-dir", "/E/Games",
                                    "list"},
                                   here.Path(),
                                   {{"QUAYLIFT_PASSWORD", server.Password()}},
                                   ""});
    EXPECT_EQ(list.Status, 1) << list.Err;
    EXPECT_EQ(list.Out.rfind("[0.0 gigs] Harbor\n", 0), 0u) << list.Out;
    EXPECT_NE(list.Err.find("the games folder's listing holds 1 line that could not be read: "), std::string::npos)
        << list.Err;
    EXPECT_NE(list.Err.find("a game may be missing from this list"), std::string::npos) << list.Err;
}

// A full disk on the Xbox is said as such, once, with the server's words;
// the job does not try again and says nothing of a dropped link.
TEST(XboxCommandsFullDisk, PutSaysTheDiskIsFullAndStops)
{
    for (const char* form : {"at-open", "reply-then-reset", "reset-then-reply"}) {
        SCOPED_TRACE(form);
        MisbehavingOptions options;
        options.Fault = Misbehaviour::DiskFull;
        options.FaultPath = "/Games/Harbor/media/intro.wmv";
        options.DiskFullForm = form;
        options.CutBytes = 100000;
        MisbehavingServer server(options);
        MakeFolders(server.Root() + "/Games");
        TempFolder here("quaylift-cli-full");
        WritePatternFile(here / "Harbor/media/intro.wmv", 3000000);
        WritePatternFile(here / "Harbor/default.xbe", 3000);
        const CliResult put = RunCli({{"--host", server.Address(), "--user", server.User(), "--xbox-dir", "/Games",
                                       "put", "Harbor"},
                                      here.Path(),
                                      {{"QUAYLIFT_PASSWORD", server.Password()}},
                                      ""});
        EXPECT_EQ(put.Status, 1) << put.Err;
        EXPECT_NE(put.Err.find("quaylift-cli: The Xbox's disk is full (" +
                               std::string(std::string(form) == "reset-then-reply" ? "552 " : "452 ")),
                  std::string::npos)
            << put.Err;
        EXPECT_EQ(put.Err.find("dropped"), std::string::npos) << put.Err;
        EXPECT_FALSE(PathExists(server.Root() + "/Games/Harbor/media/intro.wmv"));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, XboxCommands, ::testing::Values("console-a", "console-b", "proftpd"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// config.txt of the current folder, or --config: the gigs figure gives the
// free space line.
TEST(XboxCommandsConfig, ListFromConfigTxtShowsTheGigsFree)
{
    StandInConsole server(StandInOptions::ForConsole("a"));
    // Sparse: only sizes are listed. Gigs of 1,024,000,000 bytes.
    WriteSparseFile(server.Root() + "/E/Games/Harbor/default.xbe", 2'048'000'000);
    WriteSparseFile(server.Root() + "/E/Games/Tide/default.xbe", 5'120'000'000);
    TempFolder here("quaylift-cli-config");
    WriteTextFile(here / "config.txt", here.Path() + ", /E/Games, " + server.User() + ", " + server.Password() + ", " +
                                           server.Address() + ", 8.000000");
    std::filesystem::permissions(here / "config.txt", std::filesystem::perms(0644));  // whatever the umask
    CliResult listed = RunCli({{"list"}, here.Path()});
    ASSERT_EQ(listed.Status, 0) << listed.Err;
    EXPECT_EQ(listed.Out, "[2.0 gigs] Harbor\n[5.0 gigs] Tide\n1.00 gigs free\n");

    // The same through --config from elsewhere, the password from a file.
    TempFolder elsewhere("quaylift-cli-elsewhere");
    WriteTextFile(here / "config.txt", here.Path() + ", /E/Games, " + server.User() + ", wrong, " + server.Address() +
                                           ", 10.000000");
    std::filesystem::permissions(here / "config.txt", std::filesystem::perms(0644));  // whatever the umask
    WriteTextFile(elsewhere / "pw", server.Password() + "\n");
    CliResult other = RunCli({{"--config", here / "config.txt", "--password-file", elsewhere / "pw", "list"},
                              elsewhere.Path()});
    EXPECT_EQ(other.Status, 0) << other.Err;
    EXPECT_EQ(other.Out, "[2.0 gigs] Harbor\n[5.0 gigs] Tide\n3.00 gigs free\n");
}

// On a terminal: rm asks for each game and deletes only what was answered
// "y"; put draws its progress line in place.
TEST(XboxCommandsTerminal, RmAsksAndPutDrawsItsLineInPlace)
{
    if (!CanRunOnATerminal())
        GTEST_SKIP() << "no /usr/bin/script to make a terminal with";
    StandInConsole server(StandInOptions::ForConsole("b"));
    WriteTextFile(server.Root() + "/E/Games/Harbor/default.xbe", "xbe");
    WriteTextFile(server.Root() + "/E/Games/Tide/default.xbe", "xbe");
    TempFolder here("quaylift-cli-terminal");
    WritePatternFile(here / "Big/data.bin", 20'000'000);
    const std::vector<std::string> flags{"--host", server.Address(), "--user", server.User(), "--xbox-dir", "/E/Games"};
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), flags.begin(), flags.end());
        return args;
    };
    const std::map<std::string, std::string> env{{"QUAYLIFT_PASSWORD", server.Password()}};

    CliResult rm = RunCli({with({"rm", "Harbor", "Tide"}), here.Path(), env, "y\nn\n", true});
    EXPECT_EQ(rm.Status, 1);  // one was refused
    EXPECT_NE(rm.Out.find("Delete Harbor? This cannot be undone. [y/N] "), std::string::npos) << rm.Out;
    EXPECT_NE(rm.Out.find("Delete Tide? This cannot be undone. [y/N] "), std::string::npos) << rm.Out;
    EXPECT_FALSE(PathExists(server.Root() + "/E/Games/Harbor")) << rm.Out;
    EXPECT_TRUE(PathExists(server.Root() + "/E/Games/Tide/default.xbe"));

    CliResult put = RunCli({with({"put", "Big"}), here.Path(), env, "", true});
    std::string commands;
    for (const std::string& line : server.Commands())
        commands += line + "\n";
    EXPECT_EQ(put.Status, 0) << put.Out << commands;
    EXPECT_TRUE(SameFileContent(here / "Big/data.bin", server.Root() + "/E/Games/Big/data.bin"));
    EXPECT_NE(put.Out.find("\r[1/1] Big [####################] 20.0 MB / 20.0 MB"), std::string::npos) << put.Out;
    EXPECT_NE(put.Out.find("\x1b[K"), std::string::npos);
    EXPECT_NE(put.Out.find("Copied 1 game, 20.0 MB in "), std::string::npos) << put.Out;
}

} // namespace
