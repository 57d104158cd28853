// A 1 GiB game (four files of 256 MiB) uploaded through the copy engine to a
// server behind the breaking proxy, with the control connection broken 5
// times during the copy, against the same copy through the same proxy with
// no break; in pairs, in one run. Prints each pair (with how many more bytes
// the broken copy wrote to its sockets: what a break made it send again,
// counting what was still in this machine's socket buffers when the link
// went), the medians and their ratio (broken / whole; the target is at most
// 1.2).
//
//   bench_resume [rounds (5)] [megabytes (1024)] [drops (5)] [wait ms (1000)] [server] [rate]
//
// server: "proftpd-restart" (the default: proftpd that lets an upload go on
// from an offset, so a break costs the reconnect and what was in flight),
// "proftpd" (Debian's default, which refuses that: each break sends the
// interrupted file again from its first byte, as on a console whose server
// truncates), or any server name of the test harness ("standin",
// "console-b", "vsftpd", ...).
//
// rate: bytes of file data a second through the proxy for both copies (0,
// the default: as fast as loopback goes); 11000000 is the payload of the
// console's 100 Mbit port, where the wait before reconnecting weighs as it
// does for a user. The wait is the product's first one (1 s) unless given;
// on loopback a copy takes seconds, so "0" measures what the resume itself
// costs.

#include "copyjob/CopyJob.h"
#include "ftp/XboxFtp.h"
#include "bench/BenchSupport.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct CopyRun {
    double Seconds = 0;
    uint64_t BytesMoved = 0;
    std::size_t Reconnects = 0;
};

CopyRun Copy(const FtpTestServer& server, const std::string& localGames, uint64_t dropAfter, int drops,
             std::chrono::milliseconds wait, uint64_t rate)
{
    std::error_code ignored;
    std::filesystem::remove_all(server.Root() + "/Games/Harbor", ignored);
    FaultProxyOptions faults;
    faults.DropAfter = dropAfter;
    faults.Drops = drops;
    faults.Drop = FaultProxyOptions::Link::Control;
    faults.Rate = rate;
    FaultProxy proxy(server, faults);
    XboxFtp ftp(XboxEndpoint{proxy.Address(), server.User(), server.Password(), server.RemotePath("Games")});
    CopyPlan plan;
    plan.Games.push_back(PlanGame(CopyDirection::ToXbox, "Harbor", localGames, server.RemotePath("Games"), 0));
    CopyObserver quiet;
    CopyJobOptions options;
    options.ReconnectWaits = {wait, wait, wait};
    CopyReport report;
    CopyRun run;
    run.Seconds = bench::Seconds([&] { report = RunCopyJob(plan, ftp, quiet, {}, options); });
    if (!report.AllArrived() || !report.Games[0].Verified)
        throw std::runtime_error("the copy did not arrive whole: " + ReportMessage(report));
    run.BytesMoved = report.BytesMoved;
    run.Reconnects = report.Games[0].Reconnects;
    if (drops > 0 && run.Reconnects < static_cast<std::size_t>(drops))
        std::fprintf(stderr, "note: %zu reconnects for %d breaks\n", run.Reconnects, drops);
    return run;
}

std::unique_ptr<FtpTestServer> MakeServer(const std::string& name)
{
    if (name == "proftpd-restart")
        return std::make_unique<ProftpdServer>(true);
    return MakeFtpTestServer(name);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
    const int drops = argc > 3 ? std::atoi(argv[3]) : 5;
    const std::chrono::milliseconds wait(argc > 4 ? std::atoll(argv[4]) : 1000);
    const std::string serverName = argc > 5 ? argv[5] : "proftpd-restart";
    const uint64_t rate = argc > 6 ? std::strtoull(argv[6], nullptr, 10) : 0;
    const uint64_t bytes = megabytes << 20;

    std::unique_ptr<FtpTestServer> server = MakeServer(serverName);
    MakeFolders(server->Root() + "/Games");
    TempFolder local("quaylift-bench-resume");
    for (int i = 0; i < 4; ++i)
        WritePatternFile(local / ("games/Harbor/part" + std::to_string(i) + ".bin"), bytes / 4);

    std::printf("%s, %llu MiB, %d breaks, wait %lld ms, rate %s\n", serverName.c_str(),
                static_cast<unsigned long long>(megabytes), drops, static_cast<long long>(wait.count()),
                rate ? (std::to_string(rate) + " bytes/s").c_str() : "unlimited");
    std::vector<double> whole, broken;
    for (int round = 0; round < rounds; ++round) {
        const CopyRun plain = Copy(*server, local / "games", 0, 0, wait, rate);
        const CopyRun cut = Copy(*server, local / "games", bytes / (drops + 1), drops, wait, rate);
        whole.push_back(plain.Seconds);
        broken.push_back(cut.Seconds);
        std::printf("round %d: whole %.2f s, %d breaks %.2f s (%zu reconnects, %.1f MiB more written)\n", round + 1,
                    plain.Seconds, drops, cut.Seconds, cut.Reconnects,
                    (static_cast<double>(cut.BytesMoved) - static_cast<double>(plain.BytesMoved)) / (1 << 20));
        std::fflush(stdout);
    }
    const double ratio = Median(broken) / Median(whole);
    std::printf("median whole %.2f s, median with %d breaks %.2f s (wait %lld ms): ratio %.2f\n", Median(whole),
                drops, Median(broken), static_cast<long long>(wait.count()), ratio);
    return 0;
}
