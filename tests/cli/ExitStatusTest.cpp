// What the exit status says, as one table; and Ctrl+C during a put.

#include "CliProcess.h"
#include "ImageUploadSupport.h"  // tests/ftp_image: fixtures
#include "ImageWriter.h"         // tests/xiso
#include "cli/CliSettings.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

TEST(ExitStatus, OneRowPerSituation)
{
    StandInConsole server(StandInOptions::ForConsole("a"));
    WriteTextFile(server.Root() + "/E/Games/Harbor/default.xbe", "xbe");
    TempFolder here("quaylift-cli-status");
    WriteTextFile(here / "notes.txt", "not a game");
    const std::string host = server.Address();
    const std::string user = server.User();
    // Port 1 of the loopback address: no server listens there.
    const std::string closed = "127.0.0.1:1";

    struct Row {
        const char* story;
        std::vector<std::string> args;
        bool password;       // QUAYLIFT_PASSWORD set to the server's
        int status;
        const char* said;    // part of stderr ("" for none expected), or of stdout for help
    };
    const std::vector<Row> rows = {
        {"no command", {}, false, 2, "A subcommand is required"},
        {"unknown command", {"fly"}, false, 2, "unknown command: fly"},
        {"unknown option", {"list", "--colour"}, false, 2, "--colour"},
        {"unknown iso command", {"iso", "burn", "x.iso"}, false, 2, "unknown command: burn"},
        {"missing argument", {"du"}, false, 2, "GAME is required"},
        {"help", {"--help"}, false, 0, "Usage: quaylift-cli"},
        {"a command's help", {"get", "--help"}, false, 0, "--to DIR"},
        {"no config.txt and no flags", {"list"}, false, 2, "cannot read config.txt in the current folder"},
        {"unreadable --config", {"--config", here / "none.txt", "list"}, false, 2, "cannot read "},
        {"a game name that climbs out", {"--host", host, "--user", user, "--xbox-dir", "/E/Games", "du", "../x"}, true, 2, "not a game name"},
        {"no server there", {"--host", closed, "--user", user, "--xbox-dir", "/E/Games", "list"}, true, 3, "quaylift-cli: 127.0.0.1:1 refused the connection: no FTP server listens on port 1 (is the Xbox's FTP server running? check --host or the Xbox IP of config.txt)\n"},
        {"login refused", {"--host", host, "--user", user, "--xbox-dir", "/E/Games", "list"}, false, 3, "quaylift-cli: "},
        {"put: no connection", {"--host", closed, "--user", user, "--xbox-dir", "/E/Games", "put", here / "notes.txt"}, true, 1, "neither a game folder"},
        {"get: no connection", {"--host", closed, "--user", user, "--xbox-dir", "/E/Games", "get", "Harbor"}, true, 3, ""},
        {"listed fine", {"--host", host, "--user", user, "--xbox-dir", "/E/Games", "list"}, true, 0, ""},
        {"no such game", {"--host", host, "--user", user, "--xbox-dir", "/E/Games", "du", "Nope"}, true, 1, "no game Nope on the Xbox"},
        {"rm refused without a terminal", {"--host", host, "--user", user, "--xbox-dir", "/E/Games", "rm", "Harbor"}, true, 1, "give --yes"},
        {"not an image", {"iso", "check", imagetest::FixtureImage("badmagic")}, false, 1, "Not a valid xbox iso"},
        {"a sound image", {"iso", "check", imagetest::FixtureImage("nested")}, false, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.story);
        CliRun run{row.args, here.Path(), {}, ""};
        if (row.password)
            run.Env["QUAYLIFT_PASSWORD"] = server.Password();
        CliResult result = RunCli(run);
        EXPECT_EQ(result.Status, row.status) << result.Err;
        const std::string& said = row.status == 0 && row.args.size() && row.args.back() == "--help" ? result.Out : result.Err;
        EXPECT_NE(said.find(row.said), std::string::npos) << said;
    }
    EXPECT_TRUE(PathExists(server.Root() + "/E/Games/Harbor/default.xbe"));  // the refused rm
}

// Runs the program like RunCli, but ends it when it has not ended by a
// deadline far beyond any run of these tests: then it hung, and the result
// is empty.
std::optional<CliResult> RunCliUnlessItHangs(const CliRun& run)
{
    TempFolder outputs("quaylift-cli-hang");
    const pid_t pid = StartCli(run, outputs / "out", outputs / "err");
    if (pid <= 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended != pid) {
        ::kill(pid, SIGKILL);
        WaitCli(pid);
        return std::nullopt;
    }
    CliResult result;
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.Out = ReadWholeFile(outputs / "out");
    result.Err = ReadWholeFile(outputs / "err");
    return result;
}

// Settings files that must not be used, each refused at once with exit
// status 2 and a line that names the file and says why; a FIFO is never
// waited on, also where --host makes the file optional. The last rows are
// sound figures at the bounds, listed against a real server.
TEST(ExitStatus, SettingsFilesThatCannotBeUsed)
{
    StandInConsole server;
    MakeFolders(server.Root() + "/E/Games");
    const std::string sound = "/g, /E/Games, " + server.User() + ", " + server.Password() + ", " + server.Address();
    const std::vector<std::string> hostFlags{"--host", server.Address(), "--user", server.User(), "--xbox-dir", "/E/Games"};
    enum class File { Text, Fifo, Folder };
    struct Row {
        const char* story;
        File kind;
        std::string text;          // config.txt's line (File::Text)
        mode_t mode;
        bool otherOwner;           // chowned to another user (needs root; the row is skipped otherwise)
        std::vector<std::string> args;  // "@" stands for the folder's config.txt
        int status;
        std::string said;          // part of stderr; for status 0, of stdout
    };
    auto with = [](std::vector<std::string> first, std::vector<std::string> then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    const std::string notPlain = "config.txt: not a regular file (a FIFO); not read";
    const std::string gigs = "config.txt: the gigs figure (the line's last value) ";
    const std::vector<Row> rows = {
        {"config.txt is a FIFO", File::Fifo, "", 0600, false, {"list"}, 2, notPlain},
        {"config.txt is a FIFO, --host given", File::Fifo, "", 0600, false, with(hostFlags, {"list"}), 2, notPlain},
        {"--config names a FIFO", File::Fifo, "", 0600, false, {"--config", "@", "list"}, 2, "not a regular file (a FIFO)"},
        {"--config names a FIFO, --host given", File::Fifo, "", 0600, false, with(hostFlags, {"--config", "@", "list"}),
         2, "not a regular file (a FIFO)"},
        {"config.txt is a folder, --host given", File::Folder, "", 0700, false, with(hostFlags, {"list"}), 2,
         "config.txt: not a regular file (a folder)"},
        {"config.txt of another user", File::Text, sound + ", 8", 0600, true, {"list"}, 2,
         "config.txt: not used: it belongs to another user (uid 65534)"},
        {"config.txt of another user, --host given", File::Text, sound + ", 8", 0644, true, with(hostFlags, {"list"}),
         2, "belongs to another user"},
        {"config.txt that its group may write", File::Text, sound + ", 8", 0620, false, {"list"}, 2,
         "config.txt: not used: group or others may write it (mode 0620)"},
        {"config.txt that others may write, --host given", File::Text, sound + ", 8", 0602, false,
         with(hostFlags, {"list"}), 2, "group or others may write it (mode 0602)"},
        {"gigs inf", File::Text, sound + ", inf", 0600, false, {"list"}, 2, gigs + "is out of range"},
        {"gigs nan", File::Text, sound + ", nan", 0600, false, {"list"}, 2, gigs + "is not a number"},
        {"gigs 1e30", File::Text, sound + ", 1e30", 0600, false, {"list"}, 2, gigs + "is above 1000000"},
        {"gigs just past the bound", File::Text, sound + ", 1000001", 0600, false, {"list"}, 2, gigs + "is above 1000000"},
        {"gigs -5", File::Text, sound + ", -5", 0600, false, {"list"}, 2, gigs + "is negative"},
        {"gigs 1e300, past what a float holds", File::Text, sound + ", 1e300", 0600, false, {"list"}, 2,
         gigs + "is out of range"},
        {"gigs -5, --host given", File::Text, sound + ", -5", 0600, false, with(hostFlags, {"put", "x"}), 2,
         gigs + "is negative"},
        {"gigs 0", File::Text, sound + ", 0", 0600, false, {"list"}, 0, "0.00 gigs free"},
        {"gigs at the bound", File::Text, sound + ", 1000000", 0644, false, {"list"}, 0, "1000000.00 gigs free"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.story);
        if (row.otherOwner && ::geteuid() != 0) {
            std::cout << "skipped (needs root to give a file away): " << row.story << "\n";
            continue;
        }
        TempFolder here("quaylift-cli-settings-file");
        const std::string config = here / "config.txt";
        if (row.kind == File::Fifo)
            ASSERT_EQ(::mkfifo(config.c_str(), row.mode), 0);
        else if (row.kind == File::Folder)
            MakeFolders(config);
        else
            WriteTextFile(config, row.text);
        ASSERT_EQ(::chmod(config.c_str(), row.mode), 0);
        if (row.otherOwner)
            ASSERT_EQ(::chown(config.c_str(), 65534, 65534), 0);
        std::vector<std::string> args = row.args;
        for (std::string& arg : args)
            if (arg == "@")
                arg = config;
        const std::optional<CliResult> result = RunCliUnlessItHangs({args, here.Path(), {}, ""});
        ASSERT_TRUE(result) << "the program hung";
        EXPECT_EQ(result->Status, row.status) << result->Err;
        const std::string& said = row.status == 0 ? result->Out : result->Err;
        EXPECT_NE(said.find(row.said), std::string::npos) << said;
        if (row.status == 2)
            EXPECT_TRUE(server.Commands().empty()) << "the server was reached";
    }
    EXPECT_EQ(GigsFigureLimit, 1'000'000.0f) << "the bound the rows above are written for";
}

// An image whose root table is all zeros (its writer died before writing
// it): iso check calls it a problem, and put refuses it before it connects,
// so that no empty game folder is made on the Xbox.
TEST(ExitStatus, AnImageWhoseRootHoldsNothingReadable)
{
    StandInConsole server;
    MakeFolders(server.Root() + "/E/Games");
    TempFolder here("quaylift-cli-zero-root");
    xisotest::ImageWriter writer;
    writer.Put(33 * xisotest::Sector, std::vector<uint8_t>(xisotest::Sector, 0));
    writer.PutDescriptor(33, xisotest::Sector);
    writer.SetLength(64 * xisotest::Sector);
    ASSERT_TRUE(writer.Save(here / "Unfinished.iso"));

    CliResult checked = RunCli({{"iso", "check", "Unfinished.iso"}, here.Path(), {}, ""});
    EXPECT_EQ(checked.Status, 1) << checked.Err;
    EXPECT_EQ(checked.Out, "/: root directory holds no readable entry\n"
                           "Unfinished.iso: 1 problem, 0 folders, 0 files, 0 bytes\n");

    CliResult put = RunCli({{"--host", server.Address(), "--user", server.User(), "--xbox-dir", "/E/Games", "put",
                             "Unfinished.iso"},
                            here.Path(),
                            {{"QUAYLIFT_PASSWORD", server.Password()}},
                            ""});
    EXPECT_EQ(put.Status, 1) << put.Err;
    EXPECT_NE(put.Err.find("Unfinished.iso: its root folder holds no readable entry"), std::string::npos) << put.Err;
    for (const std::string& command : server.Commands())
        EXPECT_NE(command.rfind("MKD", 0), 0u) << command;
    EXPECT_FALSE(PathExists(server.Root() + "/E/Games/Unfinished"));
}

// Ctrl+C during a put stops the job through the engine: exit status 130 and
// no partial file on the server.
TEST(ExitStatus, InterruptDuringPutLeavesNoPartialFile)
{
    StandInConsole server(StandInOptions::ForConsole("a"));
    MakeFolders(server.Root() + "/E/Games");
    TempFolder here("quaylift-cli-interrupt");
    WriteTextFile(here / "Big/default.xbe", "xbe");
    // Long enough to be caught in transfer, and under the 4 GiB a file of the
    // Xbox's disk can hold (a larger one stops the job before it sends).
    WriteSparseFile(here / "Big/big.bin", 3ull << 30);
    const std::string partial = server.Root() + "/E/Games/Big/big.bin";

    CliRun run{{"--host", server.Address(), "--user", server.User(), "--xbox-dir", "/E/Games", "put", "Big"},
               here.Path(),
               {{"QUAYLIFT_PASSWORD", server.Password()}},
               ""};
    pid_t pid = StartCli(run, here / "out", here / "err");
    ASSERT_GT(pid, 0);
    // Wait (polling, no time limit of its own) until the big file is in transfer.
    while (FileSize(partial) <= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(WaitCli(pid), 130);
    EXPECT_FALSE(PathExists(partial));
    EXPECT_NE(ReadWholeFile(here / "err").find("stopped"), std::string::npos) << ReadWholeFile(here / "err");
}

} // namespace
