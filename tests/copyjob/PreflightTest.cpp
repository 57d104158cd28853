// The check of an upload against the Xbox's disk, and the summary line, as
// tables of cases.

#include "copyjob/JobSummary.h"
#include "copyjob/Preflight.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The name stays "Harbor" whatever the destination, so a finding about the game's own folder can
// only come from the destination's last part.
PlannedGame Game(const std::string& destination = "/E/Games/Harbor")
{
    PlannedGame game;
    game.Name = "Harbor";
    game.Destination = destination;
    return game;
}

// Expected holds one kind for each finding, in the order they are reported; an empty list means
// the upload raises no question.
struct PreflightCase {
    const char* What;
    std::string Destination;
    std::vector<GameTreeEntry> Entries;
    std::vector<PreflightKind> Expected;
};

// A named folder gets an entry of its own ahead of its files. Files("many", 4096) therefore makes
// 4097 entries, but 4096 of them are in "many" and one is in the game's folder, so neither is over
// the limit. An empty folder name puts the files straight into the game's folder.
std::vector<GameTreeEntry> Files(const std::string& folder, std::size_t count)
{
    std::vector<GameTreeEntry> entries;
    if (!folder.empty())
        entries.push_back({folder, true, 0});
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back({(folder.empty() ? "" : folder + "/") + "f" + std::to_string(i), false, 1});
    return entries;
}

// Five folders of 40 characters and a file name of last characters: on the
// Xbox "/E/Games/Harbor/" and 205 + last characters.
std::string DeepPath(std::size_t last)
{
    std::string path;
    // Each round adds 41 characters, 205 in all. With the 16 of "/E/Games/Harbor/", a last name of
    // 29 gives 250 and one of 30 gives 251. All the names stay under 42 characters, so only the
    // path's length can be found.
    for (char c : std::string("abcde"))
        path += std::string(40, c) + "/";
    return path + std::string(last, 'f');
}

TEST(Preflight, EachLimitOfTheXboxDiskIsFoundAtItsEdge)
{
    // The limits come in pairs, the last value that passes and the first that doesn't: 42 and 43,
    // 250 and 251, 4096 and 4097, 4294967295 and 4294967296. Characters are reported once for each
    // name, not for each byte: the two bytes above ASCII in one name make one finding, while three
    // bad names make three.
    const std::vector<PreflightCase> cases = {
        {"an ordinary game", "/E/Games/Harbor", {{"default.xbe", false, 300}, {"media", true, 0}}, {}},
        {"a name of 42", "/E/Games/Harbor", {{std::string(42, 'n'), false, 1}}, {}},
        {"a name of 43", "/E/Games/Harbor", {{std::string(43, 'n'), false, 1}}, {PreflightKind::LongName}},
        {"a folder name of 43 below", "/E/Games/Harbor",
         {{"a/" + std::string(43, 'd'), true, 0}}, {PreflightKind::LongName}},
        {"the game's own folder of 43", "/E/Games/" + std::string(43, 'g'), {}, {PreflightKind::LongName}},
        {"a colon", "/E/Games/Harbor", {{"a:b", false, 1}}, {PreflightKind::NameCharacters}},
        {"a question mark in a folder", "/E/Games/Harbor", {{"what?", true, 0}}, {PreflightKind::NameCharacters}},
        {"a plus, a comma and a semicolon", "/E/Games/Harbor",
         {{"a+b", false, 1}, {"a,b", false, 1}, {"a;b", false, 1}},
         {PreflightKind::NameCharacters, PreflightKind::NameCharacters, PreflightKind::NameCharacters}},
        {"a byte above ASCII", "/E/Games/Harbor", {{"caf\xc3\xa9", false, 1}}, {PreflightKind::NameCharacters}},
        {"what the disk takes", "/E/Games/Harbor", {{"A b-c_d.(1)[2]{3}!#$%&'@^`~", false, 1}}, {}},
        {"a path of 250", "/E/Games/Harbor", {{DeepPath(29), false, 1}}, {}},
        {"a path of 251", "/E/Games/Harbor", {{DeepPath(30), false, 1}}, {PreflightKind::LongPath}},
        {"a folder of 4096 entries", "/E/Games/Harbor", Files("many", 4096), {}},
        {"a folder of 4097 entries", "/E/Games/Harbor", Files("many", 4097), {PreflightKind::CrowdedFolder}},
        {"the game's folder of 4097 entries", "/E/Games/Harbor", Files("", 4097), {PreflightKind::CrowdedFolder}},
        {"a file of 4,294,967,295 bytes", "/E/Games/Harbor", {{"big.bin", false, 4294967295u}}, {}},
        {"a file of 4,294,967,296 bytes", "/E/Games/Harbor", {{"big.bin", false, 4294967296u}},
         {PreflightKind::LargeFile}},
    };
    for (const PreflightCase& c : cases) {
        SCOPED_TRACE(c.What);
        GameTree tree;
        tree.Entries = c.Entries;
        std::vector<PreflightKind> found;
        // Only the kinds are compared, so the wording of a finding can change without breaking
        // this table.
        for (const PreflightFinding& finding : CheckForXbox(Game(c.Destination), tree))
            found.push_back(finding.Kind);
        EXPECT_EQ(found, c.Expected);
    }
}

TEST(Preflight, TheSpaceIsCheckedOnlyWithAFigureAndTheQuestionListsWhatWasFound)
{
    // Without a figure for the free space there is no finding, however large the copy.
    EXPECT_FALSE(CheckSpace(5000000000u, std::nullopt));
    EXPECT_FALSE(CheckSpace(5000000000u, 5000000000u));
    // A copy that fills the space exactly passes, and one byte more is found. The text rounds to
    // one decimal, so that byte doesn't show in "5.0 GB".
    const std::optional<PreflightFinding> space = CheckSpace(5000000001u, 4200000000u);
    ASSERT_TRUE(space);
    EXPECT_EQ(space->Text, "The copy needs 5.0 GB; the Xbox has 4.2 GB free");

    std::vector<PreflightFinding> findings;
    // Two findings more than the twenty that the question lists.
    for (int i = 0; i < 22; ++i)
        findings.push_back({PreflightKind::LongName, "Harbor", "", 0, "line " + std::to_string(i)});
    const std::string question = PreflightQuestion(findings);
    EXPECT_EQ(question.rfind("The Xbox's disk may not take all of this copy:\nline 0\nline 1\n", 0), 0u);
    EXPECT_NE(question.find("\nline 19\nand 2 more\nCopy anyway?"), std::string::npos) << question;
}

GameReport Played(const char* name, bool complete, bool verified = false, bool skipped = false)
{
    GameReport game;
    game.Name = name;
    game.Complete = complete;
    game.Verified = verified;
    game.Skipped = skipped;
    return game;
}

TEST(JobSummary, TheLineSaysWhatTheJobDid)
{
    struct Row {
        std::vector<GameReport> Games;
        uint64_t Bytes;
        std::chrono::nanoseconds Elapsed;
        bool Stopped;
        const char* Expected;
    };
    // The rate is bytes over elapsed time in decimal units: 4200000000 / 372 s is about 11.3 MB/s.
    // From an hour on the seconds are dropped, so 3700 s reads "1 h 1 min". The line ends in
    // "verified" when every complete game was checked, gives a number when only some were, and
    // says nothing when none was. A skipped game is not counted as incomplete as well.
    const Row rows[] = {
        {{Played("A", true, true), Played("B", true, true), Played("C", true, true)}, 4200000000u, 372s, false,
         "Copied 3 games, 4.2 GB in 6 min 12 s (11.3 MB/s), verified"},
        {{Played("A", true, true)}, 1500000, 40s, false, "Copied 1 game, 1.5 MB in 40 s (37.5 kB/s), verified"},
        {{Played("A", true, false)}, 800, 250ms, false, "Copied 1 game, 800 bytes in 0.25 s (3.2 kB/s)"},
        {{Played("A", true, true), Played("B", false, false, true), Played("C", false)}, 2000, 3500ms, false,
         "Copied 1 of 3 games, 2.0 kB in 3.5 s (571 B/s), verified; 1 skipped, 1 incomplete"},
        {{Played("A", true, true), Played("B", true, false)}, 2000000000u, 3700s, false,
         "Copied 2 games, 2.0 GB in 1 h 1 min (540.5 kB/s); 1 verified"},
        {{Played("A", false)}, 10, 2s, true, "Stopped: Copied 0 of 1 game, 10 bytes in 2.0 s (5 B/s); 1 incomplete"},
    };
    for (const Row& row : rows) {
        CopyReport report;
        report.Connected = true;
        report.Games = row.Games;
        report.Planned = row.Games.size();
        report.BytesMoved = row.Bytes;
        report.Elapsed = row.Elapsed;
        report.Stopped = row.Stopped;
        EXPECT_EQ(SummaryLine(report), row.Expected);
    }
    // A report left at its defaults has no connection, so the line gives that reason instead of
    // counts and a rate.
    CopyReport unconnected;
    EXPECT_EQ(SummaryLine(unconnected), "Nothing was copied: no connection to the Xbox");
}

} // namespace
