// put with who a game is, by the real program against the stand-in consoles
// (a without REST, b with it): a game already there under another folder
// name is named; a folder name that does not fit is offered its fitted title,
// taken with --fit-names, or the name --as gives. Without an answer and
// without a terminal nothing is sent.

#include "CliProcess.h"
#include "XbeWriter.h"  // tests/xbe
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

const std::string LongFolder = "Harbor - The Complete Voyage Edition (Europe, Rev 2)";  // 52 characters

// The title id and disc number given here are independent of the folder name in the path, which
// lets a test put one game under two names. Parent folders are made first because an ofstream does
// not create them. The id 0x4D530004 appears in the program's messages as MS-004: 0x4D is M, 0x53
// is S and the low half is 4.
void WriteXbe(const std::string& path, const std::u16string& title, uint32_t titleId, uint32_t disc = 1)
{
    xbetest::XbeSpec spec;
    spec.certificate.titleId = titleId;
    spec.certificate.titleName = title;
    spec.certificate.discNumber = disc;
    spec.certificate.version = 1;
    const std::vector<uint8_t> bytes = xbetest::WriteXbe(spec).bytes;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A created folder counts as well as a stored file, so a run that stops after making an empty
// folder still fails the "nothing sent" rows.
bool AnyUpload(const StandInConsole& server)
{
    // rfind with position 0 can match only at the start of the line, which keeps a path that
    // happens to contain the word from counting.
    for (const std::string& line : server.Commands())
        if (line.rfind("STOR ", 0) == 0 || line.rfind("MKD ", 0) == 0)
            return true;
    return false;
}

class IdentityUseCli : public ::testing::TestWithParam<std::string> {};

TEST_P(IdentityUseCli, OneRowPerWay)
{
    struct Row {
        const char* story;
        std::vector<std::string> args;  // after the settings
        int status;
        std::vector<std::string> said;  // parts of stderr
        std::string arrives;            // the folder made on the Xbox; "": nothing sent
    };
    // Status 1 goes with a question nobody could answer, status 2 with an --as that is refused, 0
    // with a copy made. The 43 v's are one more than the 42 characters an Xbox file name may have.
    const std::vector<Row> rows = {
        {"a game there under another name, no terminal: nothing sent", {"put", "Harbor"}, 1,
         {"Harbor (MS-004, disc 1) is already on the Xbox as Harbor Old",
          "nothing was sent: no terminal to ask on (give --yes to copy anyway)"},
         ""},
        {"a game there under another name, --yes: sent under its own", {"put", "Harbor", "--yes"}, 0, {}, "Harbor"},
        {"another disc of it is not the same game", {"put", "Harbor Disc 2"}, 0, {}, "Harbor Disc 2"},
        {"a name that does not fit, no terminal: nothing sent", {"put", LongFolder}, 1,
         {LongFolder + " would arrive as Harbor_ Complete Voyage",
          "nothing was sent: no terminal to ask on (give --fit-names to copy under the fitted names, or --yes"},
         ""},
        {"--fit-names: it arrives under its fitted title", {"put", LongFolder, "--fit-names"}, 0,
         {LongFolder + " arrives on the Xbox as Harbor_ Complete Voyage"}, "Harbor_ Complete Voyage"},
        {"--yes: it arrives under its own name", {"put", LongFolder, "--yes"}, 0, {}, LongFolder},
        {"--as: the name given", {"put", LongFolder, "--as", "Voyage"}, 0, {}, "Voyage"},
        {"--as a name too long: refused", {"put", "Harbor", "--as", std::string(43, 'v')}, 2,
         {"does not fit the Xbox"}, ""},
        {"--as a name with a colon: refused", {"put", "Harbor", "--as", "Harbor: Deluxe"}, 2,
         {"\"Harbor: Deluxe\" does not fit the Xbox"}, ""},
        {"--as for two games: refused", {"put", "Harbor", "Harbor Disc 2", "--as", "Voyage"}, 2,
         {"--as names one game; 2 were given"}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.story);
        StandInConsole server(StandInOptions::ForConsole(GetParam()));
        const std::string games = server.Root() + "/E/Games";
        TempFolder local("quaylift-cli-iduse");
        // Written straight to the server's disk, not over FTP, so it leaves no STOR or MKD in the
        // command log that AnyUpload reads.
        WriteXbe(games + "/Harbor Old/default.xbe", u"Harbor", 0x4D530004);
        WriteXbe(local / "Harbor/default.xbe", u"Harbor", 0x4D530004);
        // Same title id as Harbor Old but disc 2, so put must compare the disc too before it calls
        // a game already there.
        WriteXbe(local / "Harbor Disc 2/default.xbe", u"Harbor", 0x4D530004, 2);
        // Its own title id keeps this game from matching Harbor Old, leaving the name as the only
        // question. The colon in the title becomes an underscore in the fitted name, "Harbor_
        // Complete Voyage".
        WriteXbe(local / (LongFolder + "/default.xbe"), u"Harbor: Complete Voyage", 0x4D530007);
        WritePatternFile(local / (LongFolder + "/media/intro.wmv"), 3000);

        std::vector<std::string> args{"--host", server.Address(), "--user", server.User(), "--xbox-dir", "/E/Games"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        // The password travels in the environment, not among the arguments. The empty last string
        // is where the terminal test below passes its typed answer.
        const CliResult result = RunCli({args, local.Path(), {{"QUAYLIFT_PASSWORD", server.Password()}}, ""});

        EXPECT_EQ(result.Status, row.status) << result.Err;
        for (const std::string& part : row.said)
            EXPECT_NE(result.Err.find(part), std::string::npos) << part << "\n" << result.Err;
        // Rows that send nothing end here; the checks after this need a folder that arrived.
        if (row.arrives.empty()) {
            EXPECT_FALSE(AnyUpload(server)) << result.Err;
            continue;
        }
        EXPECT_TRUE(fs::exists(games + "/" + row.arrives + "/default.xbe")) << result.Err;
        // Counts what lies beside Harbor Old. With --as Voyage, a second folder under the long
        // name would make this 2, which the exists check alone would not notice.
        std::size_t folders = 0;
        for (const auto& entry : fs::directory_iterator(games))
            folders += entry.path().filename() != "Harbor Old" ? 1 : 0;
        EXPECT_EQ(folders, 1u) << result.Err;
    }
}

// Runs the whole table once per console. The suffix gives names such as consolea, as gtest allows
// no punctuation in them.
INSTANTIATE_TEST_SUITE_P(Consoles, IdentityUseCli, ::testing::Values("a", "b"),
                         [](const auto& info) { return "console" + info.param; });

// On a terminal the fitted name is one of the answers.
TEST(IdentityUseCliTerminal, TheFittedNamesAreAnAnswer)
{
    if (!CanRunOnATerminal())
        GTEST_SKIP() << "no /usr/bin/script to make a terminal with";
    StandInConsole server(StandInOptions::ForConsole("b"));
    const std::string games = server.Root() + "/E/Games";
    // No game is seeded on the Xbox side here, so the games folder has to be made by hand.
    fs::create_directories(games);
    TempFolder local("quaylift-cli-iduse-asked");
    WriteXbe(local / (LongFolder + "/default.xbe"), u"Harbor: Complete Voyage", 0x4D530007);
    const std::vector<std::string> args{"--host", server.Address(), "--user", server.User(), "--xbox-dir",
                                        "/E/Games", "put", LongFolder};
    // The f answers the question and true asks for a terminal; the prompt is then looked for in
    // Out, not Err.
    const CliResult result = RunCli({args, local.Path(), {{"QUAYLIFT_PASSWORD", server.Password()}}, "f\n", true});
    EXPECT_EQ(result.Status, 0) << result.Out;
    EXPECT_NE(result.Out.find("f: copy with the fitted names, y: copy anyway as they are named, n: cancel [f/y/N] "),
              std::string::npos)
        << result.Out;
    EXPECT_TRUE(fs::exists(games + "/Harbor_ Complete Voyage/default.xbe"));
    EXPECT_FALSE(fs::exists(games + "/" + LongFolder));
}

} // namespace

// Each command logs in once: put's check (the free space from config.txt's
// gigs, who the games on the Xbox are) and its copy go on one session, and
// so do get's measuring and its copy; what they copied arrives whole.
TEST(CliSessions, PutAndGetLogInOnce)
{
    struct Row {
        const char* story;
        std::vector<std::string> args;
        bool gigs;  // config.txt carries a gigs figure: put measures the Xbox first
        int status;
        std::string arrives;  // a folder on the Xbox (put) or here (get)
    };
    // For two games, arrives names the one whose content is compared; the login count covers the
    // whole run.
    const std::vector<Row> rows = {
        {"put, measured and identified first", {"put", "Harbor Disc 2"}, true, 0, "Harbor Disc 2"},
        {"put, its question answered by --yes", {"put", "--yes", "Harbor"}, true, 0, "Harbor"},
        {"put, nothing to ask the Xbox first", {"put", "Plain"}, false, 0, "Plain"},
        {"put of two games", {"put", "Plain", "Harbor Disc 2"}, true, 0, "Plain"},
        {"get of two games", {"get", "Harbor Old", "Tide", "--to", "back"}, true, 0, "back/Tide"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.story);
        StandInConsole server(StandInOptions::ForConsole("a"));
        const std::string games = server.Root() + "/E/Games";
        TempFolder local("quaylift-cli-sessions");
        WriteXbe(games + "/Harbor Old/default.xbe", u"Harbor", 0x4D530004);
        WritePatternFile(games + "/Tide/media/tide.bin", 300'000);
        WriteXbe(local / "Harbor/default.xbe", u"Harbor", 0x4D530004);
        WriteXbe(local / "Harbor Disc 2/default.xbe", u"Harbor", 0x4D530004, 2);
        WritePatternFile(local / "Plain/data.bin", 70'000);
        // Address, user and password all come from this file, so the run needs no flags or
        // environment. A last field of 0 stands for no gigs figure.
        WriteTextFile(local / "config.txt", local.Path() + ", /E/Games, " + server.User() + ", " + server.Password() +
                                                ", " + server.Address() + (row.gigs ? ", 8.000000" : ", 0"));
        fs::permissions(local / "config.txt", fs::perms(0600));

        const CliResult result = RunCli({row.args, local.Path()});
        EXPECT_EQ(result.Status, row.status) << result.Err;
        // The server is new for this row, so every USER line in its log belongs to this one run.
        int logins = 0;
        for (const std::string& line : server.Commands())
            logins += line.rfind("USER ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(logins, 1) << result.Err;
        const std::string arrived = row.args.front() == "put" ? games + "/" + row.arrives : local / row.arrives;
        // A get is compared with Tide on the server's disk, a put with the local folder of the
        // same name.
        const std::string source = row.args.front() == "put" ? local / row.arrives : games + "/Tide";
        ASSERT_TRUE(fs::is_directory(arrived)) << result.Err;
        // Walks the source, so a file that failed to arrive is caught: media/tide.bin is looked up
        // as media/tide.bin under the arrived folder.
        for (const auto& entry : fs::recursive_directory_iterator(source))
            if (entry.is_regular_file())
                EXPECT_TRUE(SameFileContent(entry.path().string(),
                                            arrived + "/" + fs::relative(entry.path(), source).string()))
                    << entry.path();
    }
}
