// The window and quaylift-cli run the same game operations: each case is
// run through both, each against a fresh server of its own, and both must
// come to the same outcome (failed or done, what is on the Xbox afterwards,
// which commands reached the server), each in its own words.

#include "AppTestSupport.h"  // tests/app
#include "CliProcess.h"      // tests/cli

#include "ImageUploadSupport.h"  // tests/ftp_image

#include "platform/inet/InternetTimeouts.h"
#include "resources/ResourceIds.h"
#include "tests/harness/ServerProcess.h"
#include "tests/harness/TestTimeouts.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A server for one front end, with a log of the commands that reached it.
struct Target {
    std::unique_ptr<FtpTestServer> Server;
    std::unique_ptr<FaultProxy> Proxy;  // for a server that keeps no log of its own

    std::string Address() const { return Proxy ? Proxy->Address() : Server->Address(); }
    std::vector<std::string> Commands() const
    {
        if (Proxy)
            return Proxy->Commands();
        if (auto* standIn = dynamic_cast<StandInConsole*>(Server.get()))
            return standIn->Commands();
        return dynamic_cast<MisbehavingServer&>(*Server).Commands();
    }
    std::string Games(const std::string& relative = "") const
    {
        return Server->Root() + "/E/Games" + (relative.empty() ? "" : "/" + relative);
    }
};

Target StandIn(const char* console)
{
    Target target;
    target.Server = std::make_unique<StandInConsole>(StandInOptions::ForConsole(console));
    return target;
}

Target Proftpd()
{
    Target target;
    target.Server = std::make_unique<ProftpdServer>();
    target.Proxy = std::make_unique<FaultProxy>(*target.Server, FaultProxyOptions{});
    return target;
}

Target Misbehaving(Misbehaviour fault, const std::string& path)
{
    MisbehavingOptions options;
    options.Fault = fault;
    options.FaultPath = path;
    Target target;
    target.Server = std::make_unique<MisbehavingServer>(options);
    return target;
}

enum class Operation { List, CopyToXbox, RenameOnXbox };

struct Case {
    const char* What;
    std::function<Target()> Server;
    // Puts the games in place: local is the local games folder.
    std::function<void(const Target&, const std::string& local)> Prepare;
    Operation Do;
    std::vector<std::string> Names;  // the games the operation is about (rename: old, new)
    bool Fails;
    std::string WindowSays;          // a part of the one message the window shows ("" for none)
    std::string CliSays;             // a part of what the command line says on stderr ("" for nothing)
    std::vector<std::string> Listed; // List: the games both show
    // Verbs that must not reach the server ("STOR", "MKD", ...).
    std::vector<std::string> NeverSent;
    // What both must leave on the Xbox (true to pass).
    std::function<bool(const Target&)> After;
};

void MakeGame(const std::string& folder)
{
    WritePatternFile(folder + "/default.xbe", 3000);
    WritePatternFile(folder + "/media/intro.wmv", 20000);
}

const std::vector<std::string> Changes = {"STOR", "APPE", "MKD", "DELE", "RMD", "RNFR", "RNTO"};

const Case Cases[] = {
    {"a game already there is skipped", [] { return StandIn("a"); },
     [](const Target& t, const std::string& local) {
         MakeGame(local + "/Harbor");
         WriteTextFile(t.Games("Harbor/default.xbe"), "cut");
     },
     Operation::CopyToXbox, {"Harbor"}, true, "Skipped Harbor: it is already on the Xbox",
     "Harbor is already on the Xbox; skipped", {}, Changes,
     [](const Target& t) { return ReadWholeFile(t.Games("Harbor/default.xbe")) == "cut"; }},
    {"a game already there on a server whose MKD says 2xx", [] {
         StandInOptions options;
         options.MkdExists = 257;
         Target target;
         target.Server = std::make_unique<StandInConsole>(options);
         return target;
     },
     [](const Target& t, const std::string& local) {
         MakeGame(local + "/Harbor");
         WriteTextFile(t.Games("Harbor/default.xbe"), "cut");
     },
     Operation::CopyToXbox, {"Harbor"}, true, "Skipped Harbor: it is already on the Xbox",
     "Harbor is already on the Xbox; skipped", {}, Changes,
     [](const Target& t) { return ReadWholeFile(t.Games("Harbor/default.xbe")) == "cut"; }},
    {"an image called only .iso", [] { return Proftpd(); },
     [](const Target&, const std::string& local) { fs::copy_file(imagetest::FixtureImage("nested"), local + "/.iso"); },
     Operation::CopyToXbox, {".iso"}, true, "an image needs a name before \".iso\"",
     ".iso: an image needs a name before .iso", {}, Changes,
     [](const Target& t) { return fs::is_empty(t.Games()); }},
    {"the games listing is refused", [] { return Misbehaving(Misbehaviour::ListRefused, "/E/Games"); },
     [](const Target& t, const std::string&) { MakeGame(t.Games("Harbor")); }, Operation::List, {}, true,
     "Couldn't list the games on the Xbox: ", "couldn't list the games on the Xbox: ", {}, {}, nullptr},
    {"the games listing comes from a stranger", [] { return Misbehaving(Misbehaviour::ForeignPeer, "/E/Games"); },
     [](const Target& t, const std::string&) { MakeGame(t.Games("Harbor")); }, Operation::List, {}, true,
     "Couldn't list the games on the Xbox: ", "couldn't list the games on the Xbox: ", {}, {}, nullptr},
    {"the games listing holds a line that cannot be read", [] {
         MisbehavingOptions options;
         options.Fault = Misbehaviour::ListOddLines;
         options.FaultPath = "/E/Games";
         options.OddLines = {"drwxr-xr-x 1 XBOX XBOX 0 Sometime Soon Harbor II"};
         Target target;
         target.Server = std::make_unique<MisbehavingServer>(options);
         return target;
     },
     [](const Target& t, const std::string&) { MakeGame(t.Games("Harbor")); }, Operation::List, {}, true,
     "The list of games on the Xbox may lack some: the listing of /E/Games holds 1 line that could not be read",
     "a game may be missing from this list", {"Harbor"}, {}, nullptr},
    // "../escape" of the games folder is the server's /E/escape: a bait
    // folder there must be neither offered nor measured.
    {"a hostile listing names folders outside", [] { return Misbehaving(Misbehaviour::BadNames, "/E/Games"); },
     [](const Target& t, const std::string&) {
         MakeGame(t.Games("Harbor"));
         MakeFolders(t.Server->Root() + "/E/escape");
         WriteSparseFile(t.Server->Root() + "/E/escape/secret.bin", 300000000);
     },
     Operation::List, {}, false, "", "", {"Harbor"}, {"CWD /E/Games/../escape", "CWD ../escape"}, nullptr},
    {"rename to a name that is taken", [] { return StandIn("b"); },
     [](const Target& t, const std::string&) {
         MakeGame(t.Games("Harbor"));
         MakeGame(t.Games("Jade"));
     },
     Operation::RenameOnXbox, {"Harbor", "Jade"}, true, "Jade is already on the Xbox: nothing was renamed.",
     "Jade already exists on the Xbox", {}, {"RNFR", "RNTO"},
     [](const Target& t) { return fs::exists(t.Games("Harbor/media")) && fs::exists(t.Games("Jade/media")); }},
    {"rename on proftpd", [] { return Proftpd(); },
     [](const Target& t, const std::string&) { MakeGame(t.Games("Harbor")); }, Operation::RenameOnXbox,
     {"Harbor", "Harbor II"}, false, "", "", {}, {},
     [](const Target& t) { return !fs::exists(t.Games("Harbor")) && fs::exists(t.Games("Harbor II/media")); }},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.What; }

class FrontEndsAgree : public AppTest, public ::testing::WithParamInterface<Case> {
protected:
    // What the window did: the one message it showed ("" for none), the
    // games its Xbox list shows.
    struct Seen {
        std::string Said;
        std::vector<std::string> Listed;
        bool Failed = false;
    };

    Seen ThroughTheWindow(const Case& c, Target& target)
    {
        OpenWindowWith(LocalGames, target.Server->RemotePath("E/Games"), target.Server->User(),
                       target.Server->Password(), target.Address());
        Seen seen;
        Click(IDC_UPDATE);
        if (c.Do != Operation::List) {
            Messages.Clear();
            if (c.Do == Operation::CopyToXbox) {
                Select(Window->LocalList, c.Names);
                Messages.Answer(IDNO);  // the last button of a question: Skip, Cancel
                Click(IDC_COPY_TO_XBOX);
            } else {
                Select(Window->XboxList, {c.Names[0]});
                const std::string newName = c.Names[1];
                Runner.Expect(IDD_RENAME, [newName](Dialog& d) {
                    d.UserTypes(IDC_RENAME_NEW_NAME, newName);
                    d.UserClicks(IDOK);
                });
                Click(IDC_RENAME_XBOX);
            }
        }
        const std::vector<std::string> texts = Messages.Texts();
        EXPECT_LE(texts.size(), 1u);
        seen.Said = texts.empty() ? "" : texts.front();
        seen.Failed = !texts.empty();
        seen.Listed = Names(Window->XboxList);
        Window.reset();
        return seen;
    }

    CliResult ThroughTheCommandLine(const Case& c, const Target& target)
    {
        std::vector<std::string> args{"--host", target.Address(), "--user", target.Server->User(), "--xbox-dir",
                                      target.Server->RemotePath("E/Games")};
        switch (c.Do) {
        case Operation::List:
            args.push_back("list");
            break;
        case Operation::CopyToXbox:
            args.push_back("put");
            args.insert(args.end(), c.Names.begin(), c.Names.end());
            break;
        case Operation::RenameOnXbox:
            args.insert(args.end(), {"mv", c.Names[0], c.Names[1]});
            break;
        }
        return RunCli({args, LocalGames, {{"QUAYLIFT_PASSWORD", target.Server->Password()}}, ""});
    }

    void CheckServer(const Case& c, const Target& target, const char* side)
    {
        SCOPED_TRACE(side);
        const std::vector<std::string> commands = target.Commands();
        for (const std::string& verb : c.NeverSent)
            for (const std::string& line : commands)
                EXPECT_NE(line.rfind(verb, 0), 0u) << line;
        if (c.After)
            EXPECT_TRUE(c.After(target));
    }
};

TEST_P(FrontEndsAgree, TheSameOutcomeInTheirOwnWords)
{
    const Case& c = GetParam();
    ScopedInternetTimeouts timeouts(PatientTimeouts());

    Target forWindow = c.Server();
    fs::remove_all(LocalGames);
    fs::create_directories(LocalGames);
    fs::create_directories(forWindow.Games());
    c.Prepare(forWindow, LocalGames);
    const Seen window = ThroughTheWindow(c, forWindow);
    CheckServer(c, forWindow, "window");

    Target forCli = c.Server();
    fs::remove_all(LocalGames);
    fs::create_directories(LocalGames);
    fs::create_directories(forCli.Games());
    c.Prepare(forCli, LocalGames);
    const CliResult cli = ThroughTheCommandLine(c, forCli);
    CheckServer(c, forCli, "command line");

    EXPECT_EQ(window.Failed, c.Fails) << window.Said;
    EXPECT_EQ(cli.Status != 0, c.Fails) << cli.Err;
    if (!c.WindowSays.empty())
        EXPECT_NE(window.Said.find(c.WindowSays), std::string::npos) << window.Said;
    if (!c.CliSays.empty())
        EXPECT_NE(cli.Err.find(c.CliSays), std::string::npos) << cli.Err;
    // Window advice stays in the window; the command line prints plain lines.
    EXPECT_EQ(cli.Err.find("Options -> Setup"), std::string::npos) << cli.Err;
    EXPECT_EQ(cli.Err.find("\\x0A"), std::string::npos) << cli.Err;
    if (c.Do == Operation::List && c.Fails) {
        // A script reading JSON gets no list that passes for an empty one.
        std::vector<std::string> args{"--host", forCli.Address(), "--user", forCli.Server->User(), "--xbox-dir",
                                      forCli.Server->RemotePath("E/Games"), "list", "--json"};
        const CliResult json = RunCli({args, LocalGames, {{"QUAYLIFT_PASSWORD", forCli.Server->Password()}}, ""});
        EXPECT_EQ(json.Status, 1) << json.Err;
        // Nothing when nothing could be listed; what was listed, when a game may be missing.
        if (c.Listed.empty())
            EXPECT_EQ(json.Out, "");
        else
            EXPECT_NE(json.Out.find("\"name\": \"" + c.Listed[0] + "\""), std::string::npos) << json.Out;
    }
    if (c.Do == Operation::List && !c.Fails) {
        EXPECT_EQ(window.Listed, c.Listed);
        std::vector<std::string> printed;
        std::istringstream lines(cli.Out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("[", 0) == 0)
                printed.push_back(line.substr(line.find("] ") + 2));
        EXPECT_EQ(printed, c.Listed) << cli.Out;
        // The bait outside the games folder was not measured.
        EXPECT_NE(cli.Out.find("[0.0 gigs] Harbor"), std::string::npos) << cli.Out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrontEndsAgree, ::testing::ValuesIn(Cases), [](const auto& info) {
    std::string name = info.param.What;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Connecting fails: both say where and what happened, the window with the
// setting to check, the command line with its flags, each address once.
TEST_F(AppTest, AConnectFailureIsToldByEachInItsOwnWords)
{
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    OpenWindowWith(LocalGames, "/E/Games", "xbox", "xbox", closed);
    Click(IDC_UPDATE);
    ASSERT_EQ(Messages.Texts().size(), 1u);
    EXPECT_EQ(Messages.Texts()[0].rfind("The Xbox at " + closed + " refused the connection", 0), 0u);
    EXPECT_NE(Messages.Texts()[0].find("Options -> Setup"), std::string::npos);

    const CliResult cli =
        RunCli({{"--host", closed, "--user", "xbox", "--xbox-dir", "/E/Games", "list"}, LocalGames, {}, ""});
    EXPECT_EQ(cli.Status, 3);
    EXPECT_EQ(cli.Err, "quaylift-cli: " + closed + " refused the connection: no FTP server listens on port " +
                           closed.substr(10) + " (is the Xbox's FTP server running? check --host or the Xbox IP of "
                           "config.txt)\n");
}

} // namespace
