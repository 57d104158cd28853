// SIGINT, SIGTERM and SIGHUP stop the real quaylift-cli while the server has
// gone silent: it ends (the server sees it let go before its own time-out,
// which is shorter than the program's), exits with 128 + the signal, takes
// the partial file back on the side it was written, and its closing line
// says what became of it.
#include "CliProcess.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace std::chrono_literals;

struct SignalCase {
    const char* Name;
    int Signal;
    int Status;
    Misbehaviour Fault;
    bool Silent;
    std::vector<std::string> Command;   // after the endpoint's flags
    const char* Stall;                  // the server's event that the stall is reached
    const char* Said;                   // the closing line on stderr
    std::vector<std::string> ServerSaw;
    bool Deleted;                       // DELE of the partial upload
};

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class StopSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StopSignals, EndTheRunCleanUpAndReportWhatBecameOfTheFile)
{
    const SignalCase& row = GetParam();
    MisbehavingOptions options;
    options.Fault = row.Fault;
    options.StallSilent = row.Silent;
    // Shorter than the program's own waits (15 s to connect, 60 s a reply).
    options.StallSeconds = 10;
    options.CutBytes = row.Fault == Misbehaviour::StorStall ? 65536 : 100000;
    MisbehavingServer server(options);
    TempFolder here("quaylift-cli-signals");
    WritePatternFile(server.Root() + "/E/Games/Tide/data.bin", 1 << 20);
    WriteSparseFile(here / "Harbor/data.bin", 24ull << 20);
    MakeFolders(here / "back");
    const std::string uploaded = server.Root() + "/E/Games/Harbor/data.bin";

    CliRun run{{"--host", server.Address(), "--user", server.User(), "--xbox-dir", "/E/Games"},
               here.Path(),
               {{"QUAYLIFT_PASSWORD", server.Password()}},
               ""};
    run.Args.insert(run.Args.end(), row.Command.begin(), row.Command.end());
    const pid_t pid = StartCli(run, here / "out", here / "err");
    ASSERT_GT(pid, 0);
    const bool stalled = server.AwaitEvent(row.Stall, 60s);
    ::kill(pid, row.Signal);
    ASSERT_TRUE(stalled) << ReadWholeFile(here / "err");
    EXPECT_EQ(WaitCli(pid), row.Status);

    const std::string err = ReadWholeFile(here / "err");
    if (*row.Said != '\0') {
        EXPECT_NE(err.find(std::string("quaylift-cli: ") + row.Said + "\n"), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("cannot connect"), std::string::npos) << "a stop is no connection failure: " << err;
    server.AwaitEvent(row.ServerSaw.back(), 60s);
    EXPECT_EQ(server.Events(), row.ServerSaw);
    EXPECT_FALSE(PathExists(here / "back/Tide/data.bin")) << "the partial download is removed";
    EXPECT_EQ(Has(server.Commands(), "DELE data.bin"), row.Deleted);
    if (row.Fault == Misbehaviour::StorStall) {
        EXPECT_EQ(PathExists(uploaded), !row.Deleted);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopSignals,
    ::testing::Values(
        SignalCase{"InterruptDuringAStalledGet", SIGINT, 130, Misbehaviour::RetrStall, false,
                   {"get", "Tide", "--to", "back"}, "stalled RETR", "stopped; the file in transfer was removed",
                   {"stalled RETR", "data closed by client"}, false},
        SignalCase{"TerminateDuringAStalledPut", SIGTERM, 143, Misbehaviour::StorStall, false, {"put", "Harbor"},
                   "stalled STOR", "stopped; the file in transfer was removed",
                   {"stalled STOR", "data closed by client"}, true},
        SignalCase{"HangUpDuringAPutToAServerThatThenSaysNothing", SIGHUP, 129, Misbehaviour::StorStall, true,
                   {"put", "Harbor"}, "stalled STOR",
                   "stopped; the partial file data.bin stays on the Xbox: /E/Games/Harbor/data.bin",
                   {"stalled STOR", "data closed by client", "control closed by client"}, false},
        SignalCase{"TerminateWhileAPutConnectsToAServerThatNeverGreets", SIGTERM, 143, Misbehaviour::NeverGreets,
                   false, {"put", "Harbor"}, "connected", "stopped", {"connected", "control closed by client"}, false},
        // The listing of the games before a get connects on its own: stopped
        // there, the run says nothing of a failure.
        SignalCase{"InterruptWhileAGetConnectsToAServerThatNeverGreets", SIGINT, 130, Misbehaviour::NeverGreets, false,
                   {"get", "Tide", "--to", "back"}, "connected", "", {"connected", "control closed by client"},
                   false}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.Name); });

} // namespace
