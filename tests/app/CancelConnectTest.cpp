// Cancel (the button or Esc) while the window connects to a server that
// never greets: the attempt's socket closes at once, not at the client's
// time-out. The client's time-out here is ten minutes and the server's own
// 30 s, so an attempt left to run shows as "server timed out" on the server.
#include <algorithm>

#include "AppTestSupport.h"
#include "app/OperationQueue.h"
#include "platform/inet/InternetTimeouts.h"

namespace {

using namespace std::chrono_literals;

struct CancelCase {
    const char* What;
    int Start;   // the button that starts work on the Xbox
    int Cancel;  // the Cancel button, or Esc
};

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class CancelConnect : public AppTest {};

TEST_F(CancelConnect, ClosesTheAttemptsSocketAtOnce)
{
    ScopedInternetTimeouts timeouts({600s, 600s});
    MisbehavingOptions options;
    options.Fault = Misbehaviour::NeverGreets;
    options.StallSeconds = 30;
    MisbehavingServer server(options);
    MakeGame(LocalGames + "/Harbor");
    OpenWindowWith(LocalGames, "/E/Games", server.User(), server.Password(), server.Address());
    Window->RefreshLocalList();

    const CancelCase cases[] = {
        {"Update, Cancel", IDC_UPDATE, IDC_CANCEL_JOB},
        {"Update, Esc", IDC_UPDATE, IDCANCEL},
        {"Copy to Xbox, Cancel", IDC_COPY_TO_XBOX, IDC_CANCEL_JOB},
    };
    std::vector<std::string> expected;
    for (const CancelCase& row : cases) {
        SCOPED_TRACE(row.What);
        const size_t before = server.Events().size();
        if (row.Start == IDC_COPY_TO_XBOX)
            Select(Window->LocalList, {"Harbor"});
        Window->UserClicks(row.Start);
        ASSERT_TRUE(Loop.PumpUntil([&] { return server.Events().size() > before; })) << "no attempt came";
        ASSERT_EQ(Window->StatusText, "Connecting to " + server.Address() + "...");
        Window->UserClicks(row.Cancel);
        EXPECT_EQ(Window->StatusText, "");
        // The server sees the client close before its own time-out.
        ASSERT_TRUE(Loop.PumpUntil([&] { return server.Events().size() >= before + 2; }, 60s));
        expected.insert(expected.end(), {"connected", "control closed by client"});
        EXPECT_EQ(server.Events(), expected);
        Settle();
    }
    EXPECT_FALSE(Has(server.Events(), "server timed out"));
    EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
    EXPECT_EQ(Window->XboxList.GetCount(), 0);
}

} // namespace
