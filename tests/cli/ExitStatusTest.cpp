// What the exit status says, as one table; and Ctrl+C during a put.

#include "CliProcess.h"
#include "ImageUploadSupport.h"  // tests/ftp_image: fixtures
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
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
