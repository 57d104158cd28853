// What Update says when it cannot reach the games: each cause names the
// address or folder and the setting to check, against real servers.
#include <filesystem>
#include <functional>

#include "AppTestSupport.h"
#include "app/ConnectFailureText.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/TestTimeouts.h"
#include "tests/harness/ServerProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ConnectMessages : public AppTest {};

// The message's first paragraph: what the user is told to check.
std::string Advice(const std::string& message)
{
    // Without a blank line find gives npos, and substr then returns the whole message.
    return message.substr(0, message.find("\n\n"));
}

// Each row opens a window with one setting spoiled and the others good, so its message can only
// come from that setting; the last row shows that finding no games is not a failure.
TEST_F(ConnectMessages, EachCauseNamesWhereAndTheSettingToCheck)
{
    StandInConsole console;
    SilentServer silent;
    fs::create_directories(console.Root() + "/E/Games");
    fs::create_directories(console.Root() + "/E/Empty");
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    const std::string missingLocal = LocalGames + "/not here";
    struct Case {
        const char* What;
        std::string Local, XboxDirectory, Password, Address;
        std::string Expected;   // "" for no message at all
    };
    // The refused login's text names the user as xbox, so console.User() has to return that.
    const Case cases[] = {
        {"connection refused", LocalGames, "/E/Games", console.Password(), closed,
         "The Xbox at " + closed + " refused the connection: no FTP server listens on port " + closed.substr(10) +
             ". Check that the Xbox's FTP server is running, and the Xbox IP in Options -> Setup."},
        {"no answer", LocalGames, "/E/Games", console.Password(), silent.Address(),
         "The Xbox at " + silent.Address() +
             " did not answer. Check that it is switched on and on the network, and the Xbox IP in Options -> Setup."},
        {"login refused", LocalGames, "/E/Games", "wrong", console.Address(),
         "The Xbox at " + console.Address() +
             " refused the login as \"xbox\". Check the Xbox Login Name and the Xbox Password in Options -> Setup."},
        {"no Xbox games folder", LocalGames, "/E/Nope", console.Password(), console.Address(),
         "The games folder /E/Nope does not exist on the Xbox at " + console.Address() +
             ". Check the Xbox Directory in Options -> Setup."},
        {"no local games folder", missingLocal, "/E/Games", console.Password(), console.Address(),
         "The games folder " + missingLocal + " does not exist on this PC. Check the Local Directory in Options -> Setup."},
        {"empty folders on both sides", LocalGames, "/E/Empty", console.Password(), console.Address(), ""},
    };
    for (const Case& c : cases) {
        // Only the server that says nothing is waited out.
        const bool silentOne = c.Address == silent.Address();
        // The short limit keeps the silent row to seconds, while the patient one keeps a slow
        // machine from turning another cause into "did not answer". It is set before the window
        // opens and ends with the row.
        ScopedInternetTimeouts timeouts(silentOne ? InternetTimeouts{2s, 2s} : PatientTimeouts());
        // This replaces the previous row's window; Click has let that window's work end, so no job
        // still uses it.
        OpenWindowWith(c.Local, c.XboxDirectory, console.User(), c.Password, c.Address);
        // The recorder lives as long as the test, so messages of earlier rows have to go before
        // this one's are counted.
        Messages.Clear();
        Click(IDC_UPDATE);
        const auto texts = Messages.Texts();
        if (c.Expected.empty()) {
            EXPECT_TRUE(texts.empty()) << c.What << ": " << (texts.empty() ? "" : texts[0]);
            continue;
        }
        // Stops the test before texts[0] is read from an empty list.
        ASSERT_EQ(texts.size(), 1u) << c.What;
        EXPECT_EQ(Advice(texts[0]), c.Expected) << c.What;
    }
}

// Needs neither window nor server: the exceptions are made by hand. The first two errors get
// advice, a blank line and the library's text; the third has no advice, so its text stands alone
// with no blank line before it.
TEST(ConnectFailureMessage, KeepsTheLibrarysTextBelowTheAdviceAndAloneForOtherFailures)
{
    struct Case {
        uint32_t Error;
        const char* Text;
        std::string Expected;
    };
    const Case cases[] = {
        {InternetError::NameNotResolved, "The server name or address could not be resolved: xbox.invalid.",
         "The Xbox IP \"xbox.invalid:2121\" is not an address that can be found. Check the Xbox IP in Options -> "
         "Setup.\n\nThe server name or address could not be resolved: xbox.invalid."},
        {InternetError::Timeout, "The operation timed out.",
         "The Xbox at xbox.invalid:2121 did not answer. Check that it is switched on and on the network, and the Xbox "
         "IP in Options -> Setup.\n\nThe operation timed out."},
        {InternetError::ExtendedError, "421 Too many connections.", "421 Too many connections."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConnectFailureMessage(
                      DescribeConnectFailure(InternetException(c.Error, c.Text), "xbox.invalid:2121", "xbox")),
                  c.Expected);
}

} // namespace
