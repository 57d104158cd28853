// The game operations both front ends run, on the stand-in consoles and
// Debian's servers: listing and measuring, delete, rename and launch, each
// returning what happened.

#include "CopyJobSupport.h"

#include "copyjob/XboxGames.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/TempFolder.h"
#include "tests/harness/TestTimeouts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Runs each test below once per server named in the parameter. Every test starts with a fresh
// server holding two games, Harbor with a nested folder and Jade with a single one-byte file, and
// a client already connected to it. The tests count on these names and sizes.
class XboxGamesOps : public ::testing::TestWithParam<std::string> {
protected:
    // The client is created before the fatal check on Connect: googletest still calls TearDown
    // when SetUp fails, and TearDown uses Ftp.
    void SetUp() override
    {
        Server = MakeFtpTestServer(GetParam());
        WriteTextFile(Games("Harbor/default.xbe"), std::string(1000, 'x'));
        WriteTextFile(Games("Harbor/media/intro.wmv"), std::string(2048000, 'm'));
        WriteTextFile(Games("Jade/default.xbe"), "j");
        Ftp = ClientFor(*Server);
        ASSERT_TRUE(Ftp->Connect());
    }
    void TearDown() override { Ftp->Disconnect(); }

public:
    // Public because the row checks in the rename and delete test reach it through a reference to
    // this base class, which C++ does not allow a derived test for a protected member.
    std::string Games(const std::string& relative) const { return Server->Root() + "/Games/" + relative; }

protected:
    // Declared first, so the time-outs are set before server and client exist and put back after
    // both are gone. Ftp comes after Server and is therefore destroyed before it.
    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    std::unique_ptr<FtpTestServer> Server;
    std::unique_ptr<XboxFtp> Ftp;
};

TEST_P(XboxGamesOps, ListsAndMeasuresEveryGame)
{
    // Collects each progress call as a pair of games done and games in all.
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    const XboxGames games = ListXboxGames(*Ftp, [&](std::size_t done, std::size_t of) { progress.emplace_back(done, of); });
    ASSERT_TRUE(games.Listing.Listed) << games.Listing.Failure;
    ASSERT_EQ(games.Games.size(), 2u);
    std::map<std::string, uint64_t> sizes;
    for (const XboxGame& game : games.Games) {
        EXPECT_TRUE(game.Size.Complete) << game.Name;
        sizes[game.Name] = game.Size.Bytes;
    }
    // Harbor is 1000 + 2048000 = 2049000 bytes, which comes out only if the media subfolder is
    // measured too. The map makes the order of the listing irrelevant.
    EXPECT_EQ(sizes, (std::map<std::string, uint64_t>{{"Harbor", 2049000}, {"Jade", 1}}));
    // Progress is reported after each game, not before the first: with two games, 1 of 2 and then
    // 2 of 2.
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {2, 2}}));
    EXPECT_TRUE(XboxGameIsThere(*Ftp, "Jade"));
    EXPECT_FALSE(XboxGameIsThere(*Ftp, "Nope"));
    // A server can resolve ".." to a real folder, yet it must not count as a game.
    EXPECT_FALSE(XboxGameIsThere(*Ftp, ".."));
}

TEST_P(XboxGamesOps, DeleteRenameAndTheirRefusals)
{
    // Do runs one operation over FTP; After looks at the server's own disk, so a wrong reply
    // cannot hide what really happened.
    struct Row {
        const char* What;
        std::function<XboxGameResult(XboxFtp&)> Do;
        XboxGameOutcome Expected;
        std::function<bool(const XboxGamesOps&)> After;
    };
    // The rows share one server and must keep their order. The refusals come first and must leave
    // Harbor whole; then Harbor is renamed, which is why deleting "Harbor" finds no such game, and
    // the last row deletes it under its new name. The byte \xe9 is not valid UTF-8 here, so the
    // name must come through unchanged as raw bytes.
    const Row rows[] = {
        {"rename onto a taken name", [](XboxFtp& ftp) { return RenameXboxGame(ftp, "Harbor", "Jade"); },
         XboxGameOutcome::NameTaken,
         [](const XboxGamesOps& t) { return PathExists(t.Games("Harbor/media")) && PathExists(t.Games("Jade/default.xbe")); }},
        {"rename of a game that is not there", [](XboxFtp& ftp) { return RenameXboxGame(ftp, "Nope", "Other"); },
         XboxGameOutcome::NoSuchGame, [](const XboxGamesOps& t) { return !PathExists(t.Games("Other")); }},
        {"rename to a name that climbs out", [](XboxFtp& ftp) { return RenameXboxGame(ftp, "Harbor", "../Out"); },
         XboxGameOutcome::UnsafeName, [](const XboxGamesOps& t) { return PathExists(t.Games("Harbor/media")); }},
        {"rename", [](XboxFtp& ftp) { return RenameXboxGame(ftp, "Harbor", "Harbor 2 (caf\xe9)"); },
         XboxGameOutcome::Done,
         [](const XboxGamesOps& t) { return PathExists(t.Games("Harbor 2 (caf\xe9)/media/intro.wmv")); }},
        {"delete of a game that is not there", [](XboxFtp& ftp) { return DeleteXboxGame(ftp, "Harbor"); },
         XboxGameOutcome::NoSuchGame, [](const XboxGamesOps& t) { return PathExists(t.Games("Jade")); }},
        {"delete", [](XboxFtp& ftp) { return DeleteXboxGame(ftp, "Harbor 2 (caf\xe9)"); }, XboxGameOutcome::Done,
         [](const XboxGamesOps& t) { return !PathExists(t.Games("Harbor 2 (caf\xe9)")) && PathExists(t.Games("Jade")); }},
    };
    for (const Row& row : rows) {
        const XboxGameResult result = row.Do(*Ftp);
        EXPECT_EQ(result.Outcome, row.Expected) << row.What << ": " << result.Detail;
        EXPECT_TRUE(row.After(*this)) << row.What;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, XboxGamesOps, ::testing::Values("standin", "console-a", "console-b", "proftpd"),
                         [](const auto& info) {
                             // googletest accepts only letters, digits and underscores in these
                             // names, so "console-a" becomes "console_a".
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// A games folder that is not there, and one whose listing is refused, are
// told apart from an empty one; names of a hostile listing are left out and
// counted, never joined to a path.
TEST(XboxGamesListing, FailuresAreNotAnEmptyListAndHostileNamesAreLeftOut)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    struct Row {
        const char* What;
        Misbehaviour Fault;
        std::string GamesFolder;
        // Missing separates a folder that does not exist from one that could not be read; Listed
        // is false for both.
        bool Listed, Missing;
        std::vector<std::string> Names;
        bool SomeRefused;
    };
    const Row rows[] = {
        {"no games folder", Misbehaviour::None, "E/Nope", false, true, {}, false},
        {"listing refused", Misbehaviour::ListRefused, "E/Games", false, false, {}, false},
        {"hostile names", Misbehaviour::BadNames, "E/Games", true, false, {"Harbor"}, true},
        {"empty", Misbehaviour::None, "E/Empty", true, false, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.What);
        MisbehavingOptions options;
        options.Fault = row.Fault;
        options.FaultPath = "/E/Games";
        MisbehavingServer server(options);
        // Harbor exists in every row, so a refused listing hides a real game and the hostile one
        // still has a good name to keep.
        WriteTextFile(server.Root() + "/E/Games/Harbor/default.xbe", "x");
        MakeFolders(server.Root() + "/E/Empty");
        auto ftp = ClientFor(server, row.GamesFolder);
        ASSERT_TRUE(ftp->Connect());
        const XboxGames games = ListXboxGames(*ftp);
        EXPECT_EQ(games.Listing.Listed, row.Listed) << games.Listing.Failure;
        EXPECT_EQ(games.Listing.FolderMissing, row.Missing);
        // A failure text is present exactly when the listing failed.
        EXPECT_EQ(games.Listing.Failure.empty(), row.Listed);
        std::vector<std::string> names;
        for (const XboxGame& game : games.Games)
            names.push_back(game.Name);
        EXPECT_EQ(names, row.Names);
        EXPECT_EQ(games.Listing.Refused != 0, row.SomeRefused);
        ftp->Disconnect();
        // Looks at what the server received, since a name left out of the result could still have
        // been sent in a command.
        for (const std::string& line : server.Commands())
            EXPECT_EQ(line.find("escape"), std::string::npos) << line;
    }
}

TEST(XboxGamesLaunch, SendsExecuteInTheGamesFolderOnlyForAGameThatIsThere)
{
    // Execute is switched on so that the console takes the launch and records it.
    StandInConsole console({.Console = "a", .Execute = true});
    WriteTextFile(console.Root() + "/Games/Jade/default.xbe", "j");
    auto ftp = ClientFor(console);
    ASSERT_TRUE(ftp->Connect());
    EXPECT_EQ(LaunchXboxGame(*ftp, "Nope").Outcome, XboxGameOutcome::NoSuchGame);
    EXPECT_EQ(LaunchXboxGame(*ftp, "..").Outcome, XboxGameOutcome::UnsafeName);
    EXPECT_EQ(LaunchXboxGame(*ftp, "Jade").Outcome, XboxGameOutcome::Done);
    ftp->Disconnect();
    // Three launches were tried and one recorded, so the two refused ones started nothing. Fatal,
    // because the next line reads the first entry.
    ASSERT_EQ(console.Executed().size(), 1u);
    EXPECT_EQ(console.Executed()[0].Folder, "/Games/Jade");
}

TEST(XboxFreeSpace, TheGigsLessTheGamesListedNeverBelowZero)
{
    struct Row {
        // Without a value the console's figure is unknown, which differs from a known free space
        // of zero.
        std::optional<float> Gigs;
        std::vector<uint64_t> Games;
        std::optional<uint64_t> Free;
    };
    // One gig is 1000 units of 1,024,000 bytes, so 8.0 gives 8,192,000,000. In the fourth row the
    // first game takes one unit and the second, a byte short, takes none: 1,024,000,000 -
    // 1,024,000 = 1,022,976,000. In the fifth, two gigs of games on one gig give 0 rather than
    // wrapping round. A figure of 0.0 yields no answer, not zero.
    const Row rows[] = {
        {std::nullopt, {1}, std::nullopt},
        {0.0f, {}, std::nullopt},
        {8.0f, {}, 8192000000u},
        // 1,024,000 bytes is a thousandth of a gig; what is short of a unit counts nothing.
        {1.0f, {1024000, 1023999}, 1022976000u},
        {1.0f, {2048000000}, 0u},
        // A figure no disk has is not trusted: nothing, not a cast out of range.
        {std::numeric_limits<float>::infinity(), {}, std::nullopt},
        {std::numeric_limits<float>::quiet_NaN(), {}, std::nullopt},
        {1e30f, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        const std::optional<uint64_t> free = ReckonXboxFreeBytes(row.Gigs, row.Games);
        // Fatal, so that row.Free is known to hold a value whenever the comparison below reads it.
        ASSERT_EQ(free.has_value(), row.Free.has_value());
        if (free)  // single-precision gigs: within a kilobyte
            EXPECT_NEAR(static_cast<double>(*free), static_cast<double>(*row.Free), 1000.0);
    }
}

} // namespace
