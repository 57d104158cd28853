// A stop while the server has gone silent: the job ends at once instead of
// waiting out its time-outs, the partial file is taken back on the side it
// was written (or the report says where it stays), and the stop is never
// taken for a lost connection. The server notes what it saw; the client's
// time-outs are far longer than the server's own, so a client that waited
// them out shows as "server timed out" before it let go.
#include "CopyJobSupport.h"

#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stop_token>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr uint64_t ServerFileBytes = 1 << 20;   // a download's source
constexpr uint64_t LocalFileBytes = 24ull << 20; // an upload's source, larger than the buffers between
constexpr long long CutBytes = 100000;           // what the server moves before it stalls

struct StopCase {
    const char* Name;
    Misbehaviour Fault;
    CopyDirection Direction;
    bool Silent;              // the server says nothing more once the client broke the data off
    const char* Stall;        // the server's event that the stall is reached
    bool FileInTransfer;      // the stop cut a file's transfer short
    bool PartialRemoved;      // ... and its partial file was taken back
    std::vector<std::string> ServerSaw;  // the server's events, in order
    bool Quit;                // the connection stayed usable and was closed with QUIT
};

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class StopWhileSilent : public ::testing::TestWithParam<StopCase> {
protected:
    // The client would wait ten minutes; the server gives up after 30 s.
    ScopedInternetTimeouts Timeouts{{600s, 600s, 5s}};
    TempFolder Local{"quaylift-stop"};
};

TEST_P(StopWhileSilent, EndsAtOnceAndTakesThePartialFileBack)
{
    const StopCase& row = GetParam();
    // A server that answers the clean-up gets longer than the program's
    // second to do it: on a busy machine its reply may take that long, and
    // what is checked here is that the client takes the answer and QUITs.
    if (!row.Silent) {
        InternetTimeouts patient = InternetTimeouts::Get();
        patient.StopCleanup = 10s;
        InternetTimeouts::Set(patient);
    }
    MisbehavingOptions options;
    options.Fault = row.Fault;
    options.StallSilent = row.Silent;
    options.StallSeconds = 30;
    options.CutBytes = row.Fault == Misbehaviour::StorStall ? 65536 : CutBytes;
    options.TrickleMs = 1000;
    options.FaultPath = row.Fault == Misbehaviour::ListTrickle ? "/E/Games/Harbor" : "";
    MisbehavingServer server(options);
    WritePatternFile(server.Root() + "/E/Games/Harbor/data.bin", ServerFileBytes);
    WriteSparseFile(Local / "games/Harbor/data.bin", LocalFileBytes);
    MakeFolders(Local / "back");
    const std::string onServer = server.Root() + "/E/Games/Harbor/data.bin";
    if (row.Direction == CopyDirection::ToXbox)
        std::filesystem::remove_all(server.Root() + "/E/Games/Harbor");

    CopyPlan plan;
    if (row.Direction == CopyDirection::ToXbox)
        plan.Games.push_back(PlanGame(CopyDirection::ToXbox, "Harbor", Local / "games", "/E/Games", LocalFileBytes));
    else
        plan.Games.push_back(PlanGame(CopyDirection::FromXbox, "Harbor", Local / "back", "/E/Games", ServerFileBytes));
    XboxFtp ftp(XboxEndpoint{server.Address(), server.User(), server.Password(), "/E/Games"});
    RecordingObserver observer;
    CopyJobOptions jobOptions;
    jobOptions.ReconnectWaits.clear();

    std::stop_source stop;
    std::thread stopper([&] {
        server.AwaitEvent(row.Stall, 60s);
        stop.request_stop();
    });
    const CopyReport report = RunCopyJob(plan, ftp, observer, stop.get_token(), jobOptions);
    stopper.join();

    EXPECT_TRUE(report.Stopped);
    EXPECT_FALSE(report.Lost) << "a stop is no lost connection: " << report.Lost->Reason;
    EXPECT_TRUE(report.Problems.empty()) << report.Problems.front().Text;
    EXPECT_FALSE(report.ConnectFailed) << report.ConnectFailed->SystemText;
    ASSERT_EQ(report.StoppedFile.has_value(), row.FileInTransfer);
    if (row.FileInTransfer) {
        EXPECT_EQ(report.StoppedFile->Path, "data.bin");
        EXPECT_EQ(report.StoppedFile->ToXbox, row.Direction == CopyDirection::ToXbox);
        EXPECT_EQ(report.StoppedFile->PartialRemoved, row.PartialRemoved);
        EXPECT_EQ(report.StoppedFile->PartialAt, row.PartialRemoved ? "" : "/E/Games/Harbor/data.bin");
        ASSERT_GE(observer.Events.size(), 2u);
        EXPECT_EQ(observer.Events[observer.Events.size() - 3].rfind("end data.bin stopped ", 0), 0u)
            << observer.Events[observer.Events.size() - 3];
    }
    EXPECT_EQ(observer.Events.back(),
              std::string("job end") + (row.Fault == Misbehaviour::NeverGreets ? " unconnected" : "") + " stopped");

    // The server saw the client let go before its own time-out.
    server.AwaitEvent(row.ServerSaw.back(), 60s);
    EXPECT_EQ(server.Events(), row.ServerSaw);

    // The partial file is gone from the side it was written, or stays where the report says.
    const std::vector<std::string> commands = server.Commands();
    EXPECT_FALSE(PathExists(Local / "back/Harbor/data.bin"));
    if (row.Direction == CopyDirection::ToXbox && row.FileInTransfer) {
        EXPECT_EQ(Has(commands, "DELE data.bin"), row.PartialRemoved);
        EXPECT_EQ(PathExists(onServer), !row.PartialRemoved);
        if (!row.PartialRemoved) {
            EXPECT_EQ(FileSize(onServer), 65536);
        }
    }
    if (row.Direction == CopyDirection::FromXbox) {
        EXPECT_EQ(FileSize(onServer), static_cast<int64_t>(ServerFileBytes)) << "a download changes nothing there";
    }
    EXPECT_EQ(Has(commands, "QUIT"), row.Quit) << testing::PrintToString(commands);
}

const std::vector<std::string> AnsweredStall(const char* stall)
{
    return {stall, "data closed by client"};
}

const std::vector<std::string> SilentStall(const char* stall)
{
    return {stall, "data closed by client", "control closed by client"};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopWhileSilent,
    ::testing::Values(
        StopCase{"ConnectingToAServerThatNeverGreets", Misbehaviour::NeverGreets, CopyDirection::FromXbox, false,
                 "connected", false, true, {"connected", "control closed by client"}, false},
        StopCase{"ListingThatTrickles", Misbehaviour::ListTrickle, CopyDirection::FromXbox, false, "trickling LIST",
                 false, true, AnsweredStall("trickling LIST"), true},
        StopCase{"DownloadStalled", Misbehaviour::RetrStall, CopyDirection::FromXbox, false, "stalled RETR", true,
                 true, AnsweredStall("stalled RETR"), true},
        StopCase{"DownloadStalledAndSilent", Misbehaviour::RetrStall, CopyDirection::FromXbox, true, "stalled RETR",
                 true, true, SilentStall("stalled RETR"), false},
        StopCase{"UploadStalled", Misbehaviour::StorStall, CopyDirection::ToXbox, false, "stalled STOR", true, true,
                 AnsweredStall("stalled STOR"), true},
        StopCase{"UploadStalledAndSilent", Misbehaviour::StorStall, CopyDirection::ToXbox, true, "stalled STOR", true,
                 false, SilentStall("stalled STOR"), false}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.Name); });

} // namespace
