// The Xbox's disk fills up during an upload: the server's refusal is read
// and named, nothing is retried, the partial file is taken back, and the job
// stops there, in every form a server may say it.

#include "CopyJobSupport.h"

#include "copyjob/JobSummary.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/TempFolder.h"
#include "tests/harness/TestTimeouts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// Runs a two-game upload once per form of the refusal, against a server set to fail on one file.
// The parameter picks the form and the reply code to expect. The job runs to its end first; then
// its report, the observer's count of reconnect waits, the server's command log and the folders on
// its disk are checked against each other.
class CountingObserver : public RecordingObserver {
public:
    std::size_t Waits = 0;
    void Reconnecting(const ReconnectWait&) override { ++Waits; }
};

std::size_t CountStarting(const std::vector<std::string>& lines, const std::string& start)
{
    // rfind from position 0 can match only at the start of the line, so this is a prefix test.
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

struct FullCase {
    const char* Form;
    const char* Reply;  // the start of the server's reply in the report
};

class FullDisk : public ::testing::TestWithParam<FullCase> {};

TEST_P(FullDisk, IsNamedNotRetriedTakenBackAndEndsTheJob)
{
    const FullCase& c = GetParam();
    ScopedReconnectWaits waits({5ms, 20ms, 50ms});
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    MisbehavingOptions options;
    options.Fault = Misbehaviour::DiskFull;
    // Must name the same file as intro.wmv written below, as the server sees it.
    options.FaultPath = "/Games/Harbor/media/intro.wmv";
    options.DiskFullForm = c.Form;
    options.CutBytes = 100000;
    MisbehavingServer server(options);
    MakeFolders(server.Root() + "/Games");
    TempFolder local("quaylift-full");
    WritePatternFile(local / "games/Harbor/media/intro.wmv", 3000000);
    WritePatternFile(local / "games/Harbor/default.xbe", 3000);
    WritePatternFile(local / "games/Dock/default.xbe", 3000);

    auto ftp = ClientFor(server);
    CopyPlan plan;
    // Order matters: Dock comes after the failing Harbor, so any trace of it would show that the
    // job went on.
    for (const char* name : {"Harbor", "Dock"})
        plan.Games.push_back(PlanGame(CopyDirection::ToXbox, name, local / "games", server.RemotePath("Games"), 0));
    CountingObserver observer;
    const CopyReport report = RunCopyJob(plan, *ftp, observer);

    // Fatal on failure, because the lines below dereference DiskFull.
    ASSERT_TRUE(report.DiskFull) << ReportMessage(report);
    EXPECT_EQ(report.DiskFull->rfind(c.Reply, 0), 0u) << *report.DiskFull;
    EXPECT_EQ(ReportMessage(report), DiskFullText(*report.DiskFull));
    // For reset-then-reply the message has to begin "The Xbox's disk is full (552 ".
    EXPECT_EQ(ReportMessage(report).rfind("The Xbox's disk is full (" + std::string(c.Reply), 0), 0u);
    EXPECT_FALSE(report.Lost) << "a full disk is no dropped link";
    EXPECT_EQ(observer.Waits, 0u) << "nothing is retried";
    // Also guards the Games[0] access below.
    ASSERT_EQ(report.Games.size(), 1u) << "the games after it are not tried";
    EXPECT_FALSE(report.Games[0].Complete);
    EXPECT_FALSE(report.AllArrived());
    const std::vector<std::string> commands = server.Commands();
    // A reconnect would log in again and add a second USER.
    EXPECT_EQ(CountStarting(commands, "USER "), 1u) << "one login: no reconnect";
    EXPECT_FALSE(PathExists(server.Root() + "/Games/Harbor/media/intro.wmv")) << "the partial file stays";
    EXPECT_FALSE(PathExists(server.Root() + "/Games/Dock"));
}

INSTANTIATE_TEST_SUITE_P(Forms, FullDisk,
                         ::testing::Values(FullCase{"at-open", "452 "}, FullCase{"reply-then-reset", "452 "},
                                           FullCase{"reset-then-reply", "552 "}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "at-open" becomes "at_open".
                             std::string name = info.param.Form;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
