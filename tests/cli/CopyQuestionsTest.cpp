// The questions of a put, answered by the real program against the stand-in
// console (both flavours): a game already on the Xbox, and what the check
// before an upload finds (a long name; the space config.txt's gigs leave).
// Without a terminal the safe answer is taken and nothing is sent; the flags
// answer up front. The report's last line is the job's summary.

#include "CliProcess.h"
#include "ImageUploadSupport.h"  // tests/ftp_image: FolderManifest
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <functional>

namespace {

// Puts games with the real program and checks three things together: its exit status, its words
// and what the server received. The table test builds a new server and local folder for every row,
// puts the Xbox in the state the row names, runs without a terminal and compares the report with
// the row. Uploads reads the server's command log, which tells a put that sent nothing from one
// that sent something and failed. The terminal test keeps one server for three runs in a row, so
// each run starts from the files the one before left.
const std::string LongName = std::string(39, 'n') + ".bin";  // 43 characters

// Takes a copy because it trims it. Newlines at the end go first, or the last line would be empty:
// "a\nb\n" gives "b", and text of a single line comes back whole.
std::string LastLine(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const std::size_t end = text.rfind('\n');
    return end == std::string::npos ? text : text.substr(end + 1);
}

// Lets a row demand that a message is said once, which a plain find could not tell from twice. The
// search moves on by one character, so overlapping matches count as well.
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The uploads the server was asked for, with the file each names.
std::vector<std::string> Uploads(const StandInConsole& server)
{
    std::vector<std::string> uploads;
    // FTP stores a file with STOR and adds to the end of one with APPE, so a file that is
    // continued counts as an upload too.
    for (const std::string& line : server.Commands())
        if (line.rfind("STOR ", 0) == 0 || line.rfind("APPE ", 0) == 0)
            uploads.push_back(line);
    return uploads;
}

class CopyQuestions : public ::testing::TestWithParam<std::string> {};

TEST_P(CopyQuestions, OneRowPerAnswer)
{
    // HalfCopied has one file whole and one cut short; FullDisk has a large game that uses up most
    // of the gigs in config.txt.
    enum class Xbox { Empty, HalfCopied, FullDisk };
    struct Row {
        const char* story;
        Xbox there;
        // Also decides whether free space can be checked, as the gigs figure is found only in
        // config.txt.
        bool config;                     // config.txt with 1.0 gigs; else the endpoint as flags
        std::vector<std::string> args;   // after the settings
        int status;
        // Each part must occur exactly once.
        std::vector<std::string> said;   // parts of stderr
        // Only the start is compared, because sizes and speed after it differ from run to run.
        std::string lastLine;            // how stderr's last line starts
        bool sends;                      // whether any upload was asked for
        std::function<void(const std::string& games, const std::string& local, const StandInConsole&)> check;
    };
    // Has the same parameters as a row's check, so it can be used as one directly or called from
    // within another.
    const auto sameGame = [](const std::string& games, const std::string& local, const StandInConsole&) {
        EXPECT_EQ(imagetest::FolderManifest(games + "/Harbor Nights"),
                  imagetest::FolderManifest(local + "/Harbor Nights"));
    };
    // Without a terminal, a row whose flags do not answer the question expects status 1 and no
    // upload. The same situation with --resume or --yes expects status 0 and files equal to the
    // local ones.
    const std::vector<Row> rows = {
        {"a game already there, no terminal: skipped", Xbox::HalfCopied, false, {"put", "Harbor Nights"}, 1,
         {"Harbor Nights is already on the Xbox; skipped: no terminal to ask on (give --resume"},
         "Copied 0 of 1 game", false,
         [](const std::string& games, const std::string&, const StandInConsole&) {
             EXPECT_EQ(FileSize(games + "/Harbor Nights/media/intro.wmv"), 1000);  // left as it was
         }},
        {"a game already there, --resume: completed, the whole file not sent again", Xbox::HalfCopied, false,
         {"put", "--resume", "Harbor Nights"}, 0, {}, "Copied 1 game, ", true,
         [&](const std::string& games, const std::string& local, const StandInConsole& server) {
             // The equal result alone would not show a resume, so the log is searched as well:
             // default.xbe was already whole and must not be in any upload.
             sameGame(games, local, server);
             for (const std::string& upload : Uploads(server))
                 EXPECT_EQ(upload.find("default.xbe"), std::string::npos) << upload;
         }},
        {"a name of 43 characters, no terminal: nothing sent", Xbox::Empty, false, {"put", "Long"}, 1,
         {"Name longer than 42 characters (43)", "nothing was sent: no terminal to ask on (give --yes to copy anyway)"},
         "Nothing was copied: the copy was cancelled", false,
         [](const std::string& games, const std::string&, const StandInConsole&) {
             EXPECT_FALSE(PathExists(games + "/Long"));
         }},
        {"a name of 43 characters, --yes: sent", Xbox::Empty, false, {"put", "Long", "--yes"}, 0, {},
         "Copied 1 game, ", true,
         [](const std::string& games, const std::string& local, const StandInConsole&) {
             EXPECT_TRUE(SameFileContent(local + "/Long/" + LongName, games + "/Long/" + LongName));
         }},
        {"a clean put, flags only: the space check skipped, said once", Xbox::Empty, false, {"put", "Harbor Nights"},
         0, {"no gigs figure without config.txt; free space not checked"}, "Copied 1 game, ", true, sameGame},
        // 1.0 gigs less the 0.878 listed leave 124,928,000 bytes: the
        // 200,000,000 of Big do not fit, though they would in the gigs alone.
        {"config.txt's gigs less the games listed: too little space, nothing sent", Xbox::FullDisk, true,
         {"put", "Big"}, 1, {"The copy needs ", "nothing was sent: no terminal"},
         "Nothing was copied: the copy was cancelled", false,
         [](const std::string& games, const std::string&, const StandInConsole&) {
             // Not even the game's folder may be made when the space check stops the put.
             EXPECT_FALSE(PathExists(games + "/Big"));
         }},
        {"config.txt's gigs: a game that fits goes", Xbox::FullDisk, true, {"put", "Harbor Nights"}, 0, {},
         "Copied 1 game, ", true, sameGame},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.story);
        // A new server for each row also means a new command log, so Uploads sees this row's
        // transfers alone.
        StandInConsole server(StandInOptions::ForConsole(GetParam()));
        const std::string games = server.Root() + "/E/Games";
        MakeFolders(games);
        TempFolder local("quaylift-cli-questions");
        WritePatternFile(local / "Harbor Nights/default.xbe", 300'001);
        WritePatternFile(local / "Harbor Nights/media/intro.wmv", 8192);
        WriteTextFile(local / ("Long/" + LongName), "long");
        // Sparse, so the file has its full size for the space check without taking that room on
        // the test machine.
        WriteSparseFile(local / "Big/big.bin", 200'000'000);
        if (row.there == Xbox::HalfCopied) {
            // An interrupted copy: one file whole, one cut short.
            WriteTextFile(games + "/Harbor Nights/default.xbe", ReadWholeFile(local / "Harbor Nights/default.xbe"));
            // The first 1000 of 8192 bytes. The size differs from the local file, and size is what
            // a resume goes by, so this file must be sent while default.xbe is left out.
            WriteTextFile(games + "/Harbor Nights/media/intro.wmv",
                          ReadWholeFile(local / "Harbor Nights/media/intro.wmv").substr(0, 1000));
        } else if (row.there == Xbox::FullDisk) {
            // At 1,024,000,000 bytes to the gig this is 0.8789, listed as 0.878. The 0.122 left of
            // 1.0 gigs is 124,928,000 bytes: too little for Big, plenty for the 308,193 bytes of
            // Harbor Nights.
            WriteSparseFile(games + "/Old/default.xbe", 900'000'000);
        }

        std::vector<std::string> args;
        if (row.config) {
            // The last field is the gigs figure that the FullDisk rows count on.
            WriteTextFile(local / "config.txt", local.Path() + ", /E/Games, " + server.User() + ", " +
                                                    server.Password() + ", " + server.Address() + ", 1.000000");
            // Whatever the umask: one that others may write is refused.
            std::filesystem::permissions(local / "config.txt", std::filesystem::perms(0644));
        } else
            args = {"--host", server.Address(), "--user", server.User(), "--xbox-dir", "/E/Games"};
        // The row's arguments follow the connection flags; with config.txt nothing stands in front
        // of them.
        args.insert(args.end(), row.args.begin(), row.args.end());
        CliRun run{args, local.Path(), {}, ""};
        // With config.txt the password must come from the file, so the variable is left out.
        if (!row.config)
            run.Env["QUAYLIFT_PASSWORD"] = server.Password();
        const CliResult result = RunCli(run);

        EXPECT_EQ(result.Status, row.status) << result.Err;
        for (const std::string& part : row.said)
            EXPECT_EQ(Occurrences(result.Err, part), 1u) << part << "\n" << result.Err;
        // Checked for every row, in both directions: the notice appears without config.txt and
        // must not appear with it.
        EXPECT_EQ(result.Err.find("free space not checked") != std::string::npos, !row.config) << result.Err;
        const std::string last = LastLine(result.Err);
        EXPECT_EQ(last.rfind(row.lastLine, 0), 0u) << result.Err;
        // The summary says "verified" exactly when the job went through clean.
        EXPECT_EQ(last.size() >= 10 && last.substr(last.size() - 10) == ", verified", row.status == 0) << last;
        // Compares the server's log with the row, so a put that claims to have sent nothing is
        // caught if it started an upload.
        EXPECT_EQ(!Uploads(server).empty(), row.sends) << result.Err;
        // Runs last, on the files as the program left them, while the server and both folders
        // still exist.
        row.check(games, local.Path(), server);
    }
}

// The flavour is added to the word, which gives the names consolea and consoleb.
INSTANTIATE_TEST_SUITE_P(Consoles, CopyQuestions, ::testing::Values("a", "b"),
                         [](const auto& info) { return "console" + info.param; });

// On a terminal the questions are asked and answered as typed.
TEST(CopyQuestionsTerminal, AskedAndAnswered)
{
    if (!CanRunOnATerminal())
        GTEST_SKIP() << "no /usr/bin/script to make a terminal with";
    StandInConsole server(StandInOptions::ForConsole("b"));
    const std::string games = server.Root() + "/E/Games";
    TempFolder local("quaylift-cli-asked");
    WritePatternFile(local / "Harbor/default.xbe", 70'000);
    // Three bytes against 70,000 in the local file, so the game counts as present but incomplete.
    WriteTextFile(games + "/Harbor/default.xbe", "cut");
    WriteTextFile(local / ("Long/" + LongName), "long");
    const std::vector<std::string> flags{"--host", server.Address(), "--user", server.User(), "--xbox-dir", "/E/Games"};
    // Takes its list by value and puts the connection flags in front, so the shared flags stay
    // unchanged for the next run.
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), flags.begin(), flags.end());
        return args;
    };
    const std::map<std::string, std::string> env{{"QUAYLIFT_PASSWORD", server.Password()}};

    // The last value turns the terminal on, and the text before it is what gets typed. Questions
    // and report then both land in Out, which is why Err is not looked at in this test.
    CliResult resumed = RunCli({with({"put", "Harbor"}), local.Path(), env, "y\n", true});
    EXPECT_EQ(resumed.Status, 0) << resumed.Out;
    // The terminal turns each newline into a carriage return and a newline, so the expected text
    // has both. The capital N marks the default answer.
    EXPECT_NE(resumed.Out.find("Harbor is already on the Xbox. Copy only what is missing or differs in size?\r\n"
                               "y: copy what is missing, r: replace it, n: skip it [y/r/N] "),
              std::string::npos)
        << resumed.Out;
    EXPECT_TRUE(SameFileContent(local / "Harbor/default.xbe", games + "/Harbor/default.xbe"));

    // Two games there, one answer for both: each file sent again, one question.
    WritePatternFile(local / "Dock/default.xbe", 5'000);
    WriteTextFile(games + "/Dock/default.xbe", "old");
    // Undoes the copy made by the first run, so that Harbor has to be replaced as well.
    WriteTextFile(games + "/Harbor/default.xbe", "old");
    // The exclamation mark makes the answer hold for the remaining games. One line is typed for
    // two games, so a second question would find nothing to read.
    CliResult replaced = RunCli({with({"put", "Harbor", "Dock"}), local.Path(), env, "r!\n", true});
    EXPECT_EQ(replaced.Status, 0) << replaced.Out;
    EXPECT_NE(replaced.Out.find("(y!, r!, n!: also for the other games) [y/r/N] "), std::string::npos)
        << replaced.Out;
    // Harbor comes first and is asked about; the answer given there must cover Dock without its
    // question appearing.
    EXPECT_EQ(replaced.Out.find("Dock is already on the Xbox"), std::string::npos) << "asked once: " << replaced.Out;
    EXPECT_TRUE(SameFileContent(local / "Harbor/default.xbe", games + "/Harbor/default.xbe"));
    EXPECT_TRUE(SameFileContent(local / "Dock/default.xbe", games + "/Dock/default.xbe"));

    // The same long name that the table refuses for want of a terminal is now asked about, and the
    // typed n must end the put with status 1 and no folder on the Xbox.
    CliResult refused = RunCli({with({"put", "Long"}), local.Path(), env, "n\n", true});
    EXPECT_EQ(refused.Status, 1) << refused.Out;
    EXPECT_NE(refused.Out.find("Name longer than 42 characters (43)"), std::string::npos) << refused.Out;
    EXPECT_NE(refused.Out.find("Copy anyway? [y/N] "), std::string::npos) << refused.Out;
    EXPECT_FALSE(PathExists(games + "/Long"));
}

} // namespace
