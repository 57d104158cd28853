// A 1 GiB game (four files of 256 MiB) uploaded through the copy engine to
// proftpd behind the breaking proxy, with the control connection broken 5
// times during the copy, against the same copy through the same proxy with
// no break; in pairs, in one run. Prints each pair, the medians and their
// ratio (broken / whole; the target is at most 1.2).
//
//   bench_resume [rounds (5)] [megabytes (1024)] [drops (5)] [wait ms (1000)]
//
// The wait before reconnecting is the product's first one (1 s) unless
// given; on loopback a copy takes seconds, where the console's 100 Mbit port
// takes a minute and a half for the same game, so "0" measures what the
// resume itself costs.

#include "copyjob/CopyJob.h"
#include "ftp/XboxFtp.h"
#include "bench/BenchSupport.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Copy(const FtpTestServer& server, const std::string& localGames, uint64_t dropAfter, int drops,
            std::chrono::milliseconds wait)
{
    std::filesystem::remove_all(server.Root() + "/Games/Harbor");
    FaultProxyOptions faults;
    faults.DropAfter = dropAfter;
    faults.Drops = drops;
    faults.Drop = FaultProxyOptions::Link::Control;
    FaultProxy proxy(server, faults);
    XboxFtp ftp(XboxEndpoint{proxy.Address(), server.User(), server.Password(), server.RemotePath("Games")});
    CopyPlan plan;
    plan.Games.push_back(PlanGame(CopyDirection::ToXbox, "Harbor", localGames, server.RemotePath("Games"), 0));
    CopyObserver quiet;
    CopyJobOptions options;
    options.ReconnectWaits = {wait, wait, wait};
    CopyReport report;
    const double seconds = bench::Seconds([&] { report = RunCopyJob(plan, ftp, quiet, {}, options); });
    if (!report.AllArrived() || !report.Games[0].Verified)
        throw std::runtime_error("the copy did not arrive whole: " + ReportMessage(report));
    std::size_t reconnects = report.Games[0].Reconnects;
    if (drops > 0 && reconnects < static_cast<std::size_t>(drops))
        std::fprintf(stderr, "note: %zu reconnects for %d breaks\n", reconnects, drops);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
    const int drops = argc > 3 ? std::atoi(argv[3]) : 5;
    const std::chrono::milliseconds wait(argc > 4 ? std::atoll(argv[4]) : 1000);
    const uint64_t bytes = megabytes << 20;

    ProftpdServer server;
    MakeFolders(server.Root() + "/Games");
    TempFolder local("quaylift-bench-resume");
    for (int i = 0; i < 4; ++i)
        WritePatternFile(local / ("games/Harbor/part" + std::to_string(i) + ".bin"), bytes / 4);

    std::vector<double> whole, broken;
    for (int round = 0; round < rounds; ++round) {
        whole.push_back(Copy(server, local / "games", 0, 0, wait));
        broken.push_back(Copy(server, local / "games", bytes / (drops + 1), drops, wait));
        std::printf("round %d: whole %.2f s, %d breaks %.2f s\n", round + 1, whole.back(), drops, broken.back());
        std::fflush(stdout);
    }
    const double ratio = Median(broken) / Median(whole);
    std::printf("median whole %.2f s, median with %d breaks %.2f s (wait %lld ms): ratio %.2f\n", Median(whole),
                drops, Median(broken), static_cast<long long>(wait.count()), ratio);
    return 0;
}
