// Who a game is, by the real program: info on games of the stand-in consoles
// (one without REST) and proftpd, on local folder games and images; the
// identity fields of list --json and du --json. The games are written with
// the tests' XBE and image writers: known ones, one without default.xbe and
// ones whose default.xbe is no XBE. A reading that fails is said and fails
// the command; a stop while one stalls ends it at once.

#include "CliProcess.h"
#include "CompressedWriter.h"  // tests/xiso
#include "ImageWriter.h"  // tests/xiso
#include "XbeWriter.h"    // tests/xbe
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using nlohmann::json;

std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

struct Certificate {
    std::u16string Title;
    uint32_t TitleId = 0;
    uint32_t Regions = 0;
    uint32_t Media = 0;
    uint32_t Disc = 0;
    uint32_t Version = 0;
};

// Harbor Run: MS-004 for North America and Japan, three media flags, disc 1, version 2.
const Certificate Harbor{u"Harbor Run", 0x4D530004, 0x3, 0x80000005, 1, 2};
// A homebrew game: every figure 0.
const Certificate Tide{u"Tide", 0, 0, 0, 0, 0};
// A tab in its title, a flag of each kind that has no name.
const Certificate Reef{u"Reef\tRun", 0x41430102, 0x80000404, 0x00000401, 2, 0x00010002};

// A default.xbe with that certificate; with a 64x64 title image when titleImage.
Bytes Xbe(const Certificate& cert, bool titleImage)
{
    xbetest::XbeSpec spec;
    spec.certificate.titleName = cert.Title;
    spec.certificate.titleId = cert.TitleId;
    spec.certificate.regions = cert.Regions;
    spec.certificate.allowedMedia = cert.Media;
    spec.certificate.discNumber = cert.Disc;
    spec.certificate.version = cert.Version;
    spec.sections = {{".text", Bytes(300, 0x90)}};
    if (titleImage)
        spec.sections.push_back({"$$XTIMAGE", xbetest::EncodeXpr0(xbetest::FormatDxt1,
                                                                  xbetest::Pixels::Filled(64, 64, {200, 30, 30, 255})),
                                 0x0});
    return xbetest::WriteXbe(spec).bytes;
}

// A default.tbn is taken by its first bytes.
const std::string Png = std::string("\x89PNG\r\n\x1A\n", 8) + "not a whole picture";
const std::string Jpeg = "\xFF\xD8\xFF\xE0 not a whole picture";

// Games as both sides hold them, in one folder: every kind of identity.
void WriteGames(const std::string& folder)
{
    WriteTextFile(folder + "/Harbor/default.xbe", Text(Xbe(Harbor, true)));
    WritePatternFile(folder + "/Harbor/media/intro.wmv", 5000);
    WriteTextFile(folder + "/Tide/default.xbe", Text(Xbe(Tide, false)));
    WriteTextFile(folder + "/Tide/default.tbn", Png);
    WriteTextFile(folder + "/Reef Run/DEFAULT.XBE", Text(Xbe(Reef, false)));
    WriteTextFile(folder + "/Reef Run/default.tbn", Jpeg);
    WritePatternFile(folder + "/Empty/media/intro.wmv", 3000);
    WriteTextFile(folder + "/Broken/default.xbe", "MZ: not an Xbox program");
    WriteTextFile(folder + "/Cut/default.xbe", Text(Xbe(Harbor, true)).substr(0, 0x200));
}

// What info prints of the three known games after their Name line.
std::string HarborLines(const std::string& picture)
{
    return "Title: Harbor Run\n"
           "Title ID: MS-004 (0x4D530004)\n"
           "Region: North America, Japan\n"
           "Version: 2\n"
           "Disc: 1\n"
           "Allowed media: 0x80000005 (hard disk, DVD/CD, nonsecure mode)\n"
           "Picture: " + picture + "\n";
}
const std::string TideLines = "Title: Tide\n"
                              "Title ID: ?\?-000 (0x00000000)\n"
                              "Region: none\n"
                              "Version: 0\n"
                              "Disc: 0\n"
                              "Allowed media: 0x00000000\n"
                              "Picture: default.tbn (PNG)\n";
const std::string ReefLines = "Title: Reef\\x09Run\n"
                              "Title ID: AC-258 (0x41430102)\n"
                              "Region: Rest of world, Manufacturing\n"
                              "Version: 65538\n"
                              "Disc: 2\n"
                              "Allowed media: 0x00000401 (hard disk)\n"
                              "Picture: default.tbn (JPEG)\n";

json HarborJson(const std::string& name, json picture)
{
    return {{"name", name},
            {"title", "Harbor Run"},
            {"title_id", "MS-004"},
            {"title_id_number", 0x4D530004},
            {"region", {"North America", "Japan"}},
            {"region_flags", 3},
            {"version", 2},
            {"disc", 1},
            {"allowed_media", {"hard disk", "DVD/CD", "nonsecure mode"}},
            {"allowed_media_flags", 0x80000005u},
            {"picture", picture}};
}

json UnknownJson(const std::string& name)
{
    json object{{"name", name}};
    for (const char* field : {"title", "title_id", "title_id_number", "region", "region_flags", "version", "disc",
                              "allowed_media", "allowed_media_flags", "picture"})
        object[field] = nullptr;
    return object;
}

// One run of info and what it must print.
struct InfoRow {
    std::string Arg;
    int Status;
    std::string Out;
    std::string Said;  // a line of stderr after "quaylift-cli: " ("" for none)
};

void ExpectRow(const InfoRow& row, const CliResult& result)
{
    SCOPED_TRACE(row.Arg);
    EXPECT_EQ(result.Status, row.Status) << result.Err;
    EXPECT_EQ(result.Out, row.Out);
    if (row.Said.empty())
        EXPECT_EQ(result.Err, "");
    else
        EXPECT_NE(result.Err.find("quaylift-cli: " + row.Said + "\n"), std::string::npos) << result.Err;
}

// The stand-in consoles as they are, one of them without REST (so without
// the title image, which lies past the headers), and proftpd.
std::unique_ptr<FtpTestServer> MakeServer(const std::string& name)
{
    if (name == "console-b-no-rest") {
        StandInOptions options = StandInOptions::ForConsole("b");
        options.RefuseRest = true;
        return std::make_unique<StandInConsole>(options);
    }
    return MakeFtpTestServer(name);
}

class XboxIdentity : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        Server = MakeServer(GetParam());
        WriteGames(Server->Root() + "/Games");
    }

    CliResult Run(std::vector<std::string> args)
    {
        std::vector<std::string> all{"--host", Server->Address(), "--user", Server->User(), "--xbox-dir",
                                     Server->RemotePath("Games")};
        all.insert(all.end(), args.begin(), args.end());
        return RunCli({all, Here.Path(), {{"QUAYLIFT_PASSWORD", Server->Password()}}, ""});
    }

    bool TakesRest() const { return GetParam() != "console-b-no-rest"; }
    bool IsStandIn() const { return dynamic_cast<const StandInConsole*>(Server.get()) != nullptr; }

    // The command lines the stand-in received since the last call; nothing
    // for proftpd.
    std::vector<std::string> NewCommands()
    {
        if (!IsStandIn())
            return {};
        std::vector<std::string> all = dynamic_cast<const StandInConsole&>(*Server).Commands();
        const auto from = all.begin() + static_cast<std::ptrdiff_t>(std::min(Seen, all.size()));
        std::vector<std::string> fresh(from, all.end());
        Seen = all.size();
        return fresh;
    }

    std::unique_ptr<FtpTestServer> Server;
    TempFolder Here{"quaylift-cli-identity"};
    std::size_t Seen = 0;
};

TEST_P(XboxIdentity, InfoOfEachKindOfGame)
{
    const std::string harborPicture = TakesRest() ? "64x64 title image" : "none";
    const InfoRow rows[] = {
        {"Harbor", 0, "Name: Harbor\n" + HarborLines(harborPicture), ""},
        {"Tide", 0, "Name: Tide\n" + TideLines, ""},
        {"Reef Run", 0, "Name: Reef Run\n" + ReefLines, ""},
        {"Empty", 1, "Name: Empty\n", "No default.xbe in Empty"},
        {"Broken", 1, "Name: Broken\n", "default.xbe is no readable XBE (no XBEH magic)"},
        {"Cut", 1, "Name: Cut\n", "default.xbe is no readable XBE (the headers are cut short)"},
        {"Nowhere", 1, "", "no game Nowhere on the Xbox"},
    };
    for (const InfoRow& row : rows)
        ExpectRow(row, Run({"info", row.Arg}));

    const CliResult harbor = Run({"info", "--json", "Harbor"});
    EXPECT_EQ(harbor.Status, 0) << harbor.Err;
    EXPECT_EQ(json::parse(harbor.Out), HarborJson("Harbor", TakesRest() ? json("title image") : json(nullptr)));
    const CliResult tide = Run({"info", "Tide", "--json"});
    EXPECT_EQ(json::parse(tide.Out)["picture"], "default.tbn");
    EXPECT_EQ(json::parse(tide.Out)["title_id"], "?\?-000");
    EXPECT_EQ(json::parse(tide.Out)["region"], json::array());
    const CliResult reef = Run({"info", "Reef Run", "--json"});
    EXPECT_EQ(json::parse(reef.Out)["title"], "Reef\tRun");  // JSON escapes the tab itself
    EXPECT_EQ(json::parse(reef.Out)["region"], json({"Rest of world", "Manufacturing"}));
    EXPECT_EQ(json::parse(reef.Out)["region_flags"], 0x80000404u);
    const CliResult empty = Run({"info", "--json", "Empty"});
    EXPECT_EQ(empty.Status, 1);
    EXPECT_EQ(json::parse(empty.Out), UnknownJson("Empty"));
}

TEST_P(XboxIdentity, ListAndDuJsonCarryTheIdentityAndReadNoPicture)
{
    using Fields = std::map<std::string, json>;
    const auto identity = [](const json& game) {
        Fields fields;
        for (const char* field : {"title", "title_id", "region", "version", "disc"})
            fields[field] = game.at(field);
        return fields;
    };
    const Fields harbor{{"title", "Harbor Run"},
                        {"title_id", "MS-004"},
                        {"region", {"North America", "Japan"}},
                        {"version", 2},
                        {"disc", 1}};
    const Fields unknown{{"title", nullptr}, {"title_id", nullptr}, {"region", nullptr}, {"version", nullptr},
                         {"disc", nullptr}};
    const std::map<std::string, Fields> expected{
        {"Harbor", harbor},
        {"Tide", {{"title", "Tide"}, {"title_id", "?\?-000"}, {"region", json::array()}, {"version", 0}, {"disc", 0}}},
        {"Reef Run",
         {{"title", "Reef\tRun"},
          {"title_id", "AC-258"},
          {"region", {"Rest of world", "Manufacturing"}},
          {"version", 65538},
          {"disc", 2}}},
        {"Empty", unknown},
        {"Broken", unknown},
        {"Cut", unknown},
    };

    NewCommands();
    const CliResult listed = Run({"list", "--json"});
    ASSERT_EQ(listed.Status, 0) << listed.Err;
    std::map<std::string, Fields> found;
    for (const json& game : json::parse(listed.Out)) {
        found[game["name"].get<std::string>()] = identity(game);
        EXPECT_TRUE(game["size"].is_number_unsigned()) << game;
    }
    EXPECT_EQ(found, expected);

    // One RETR of each default.xbe (its headers), nothing of the pictures.
    const std::vector<std::string> commands = NewCommands();
    if (IsStandIn()) {
        ASSERT_FALSE(commands.empty());
        const auto retrs = std::count_if(commands.begin(), commands.end(),
                                         [](const std::string& line) { return line.rfind("RETR ", 0) == 0; });
        EXPECT_EQ(retrs, 5);
        for (const std::string& line : commands) {
            EXPECT_NE(line.rfind("REST", 0), 0u) << line;
            EXPECT_EQ(line.find("default.tbn"), std::string::npos) << line;
        }
    }

    const CliResult du = Run({"du", "--json", "Harbor"});
    ASSERT_EQ(du.Status, 0) << du.Err;
    const json duGames = json::parse(du.Out);
    ASSERT_EQ(duGames.size(), 1u);
    EXPECT_EQ(duGames[0]["size"], 5000 + Xbe(Harbor, true).size());
    EXPECT_EQ(identity(duGames[0]), harbor);
    const CliResult broken = Run({"du", "Broken", "--json"});
    EXPECT_EQ(broken.Status, 0) << broken.Err;  // a default.xbe that is no XBE is a fact of the game
    EXPECT_EQ(identity(json::parse(broken.Out)[0]), unknown);

    // Without --json nothing of it: no default.xbe is read.
    NewCommands();
    const CliResult plain = Run({"list"});
    EXPECT_EQ(plain.Status, 0) << plain.Err;
    EXPECT_NE(plain.Out.find("[0.0 gigs] Harbor\n"), std::string::npos) << plain.Out;
    for (const std::string& line : NewCommands())
        EXPECT_NE(line.rfind("RETR ", 0), 0u) << line;
    const CliResult size = Run({"du", "Harbor"});
    EXPECT_EQ(size.Out, std::to_string(5000 + Xbe(Harbor, true).size()) + "\tHarbor\n");
}

INSTANTIATE_TEST_SUITE_P(Servers, XboxIdentity,
                         ::testing::Values("console-a", "console-b", "console-b-no-rest", "proftpd"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// Local games need no console and no settings: none are given here, so a
// row that went to the Xbox would end in a usage error.
TEST(LocalIdentity, InfoOfFolderGamesAndImages)
{
    TempFolder here("quaylift-cli-identity-local");
    WriteGames(here.Path());
    const auto image = [&](const std::string& name, std::vector<xisotest::Node> root) {
        xisotest::ImageWriter writer;
        writer.Build(xisotest::Node::Dir("", std::move(root)));
        ASSERT_TRUE(writer.Save(here / name));
    };
    image("Lagoon.iso", {xisotest::Node::File("default.xbe", Xbe(Harbor, true)),
                         xisotest::Node::Dir("media", {xisotest::Node::File("intro.wmv", "movie")})});
    image("Tidepool.iso", {xisotest::Node::File("Default.xbe", Xbe(Harbor, false)),
                           xisotest::Node::File("default.tbn", Jpeg)});
    image("Bare.iso", {xisotest::Node::File("readme.txt", "no game here")});
    WritePatternFile(here / "Junk.iso", 300000);
    // The same game as a CSO set (blocks stored raw, so that it needs parts)
    // and as a CCI: default.xbe read through the source, wherever its
    // blocks went, decoded in the CCI.
    const std::vector<uint8_t> lagoonImage = xisotest::ReadFileBytes(here / "Lagoon.iso");
    xisotest::FormOptions split;
    split.PartBytes = 32768;
    split.Compress = false;
    ASSERT_GE(xisotest::WriteCso(lagoonImage, here / "Atoll", split).Parts.size(), 2u);
    xisotest::WriteCci(lagoonImage, here / "Shoal", {});
    WriteTextFile(here / "notes.txt", "not a game");

    const InfoRow rows[] = {
        {"Harbor", 0, "Name: Harbor\n" + HarborLines("64x64 title image"), ""},
        {here / "Harbor/", 0, "Name: Harbor\n" + HarborLines("64x64 title image"), ""},
        {"./Tide", 0, "Name: Tide\n" + TideLines, ""},
        {"Reef Run", 0, "Name: Reef Run\n" + ReefLines, ""},
        {"Lagoon.iso", 0, "Name: Lagoon.iso\n" + HarborLines("64x64 title image"), ""},
        {"Tidepool.iso", 0, "Name: Tidepool.iso\n" + HarborLines("default.tbn (JPEG)"), ""},
        {"./Atoll", 0, "Name: Atoll\n" + HarborLines("64x64 title image"), ""},
        {"Atoll.2.cso", 0, "Name: Atoll\n" + HarborLines("64x64 title image"), ""},
        {"Shoal.cci", 0, "Name: Shoal.cci\n" + HarborLines("64x64 title image"), ""},
        {"Empty", 1, "Name: Empty\n", "No default.xbe in Empty"},
        {"Bare.iso", 1, "Name: Bare.iso\n", "No default.xbe in Bare.iso"},
        {"Broken", 1, "Name: Broken\n", "default.xbe is no readable XBE (no XBEH magic)"},
        {"Cut", 1, "Name: Cut\n", "default.xbe is no readable XBE (the headers are cut short)"},
        {"Junk.iso", 1, "", "Junk.iso: Not a valid xbox iso"},
        {"notes.txt", 1, "", "notes.txt: neither a game folder nor an .iso image"},
        {"./Missing", 1, "", "./Missing: No such file or directory"},
    };
    for (const InfoRow& row : rows)
        ExpectRow(row, RunCli({{"info", row.Arg}, here.Path()}));

    const CliResult lagoon = RunCli({{"info", "--json", "Lagoon.iso"}, here.Path()});
    EXPECT_EQ(lagoon.Status, 0) << lagoon.Err;
    EXPECT_EQ(json::parse(lagoon.Out), HarborJson("Lagoon.iso", "title image"));
    const CliResult bare = RunCli({{"info", "--json", "Bare.iso"}, here.Path()});
    EXPECT_EQ(bare.Status, 1);
    EXPECT_EQ(json::parse(bare.Out), UnknownJson("Bare.iso"));

    // A name that is nothing here is a game on the Xbox, which needs the settings.
    EXPECT_EQ(RunCli({{"info", "Nowhere"}, here.Path()}).Status, 2);
}

// A reading the server refuses, and one that loses the connection, are
// failures said with the server's words: never "No default.xbe", never a
// clean result. (Harbor's headers arrive whole before the 421 closes the
// connection: its identity is known; info also wants its title image, which
// the closed connection no longer gives, and says so.)
TEST(IdentityReadFailures, AreSaidAndFailTheCommand)
{
    struct Row {
        const char* Story;
        Misbehaviour Fault;
        const char* Command;  // the fault's command
        std::vector<std::string> Args;
        std::vector<std::string> Said;
        std::set<std::string> Known;  // list --json: the games with a title
        std::string InfoOut = "Name: Harbor\n";
    };
    const Row rows[] = {
        {"the game folder's listing refused", Misbehaviour::ListRefused, "", {"info", "Harbor"},
         {"quaylift-cli: default.xbe could not be read: 550 "}, {}},
        {"the game folder's listing refused, in list --json", Misbehaviour::ListRefused, "", {"list", "--json"},
         {"quaylift-cli: Harbor: default.xbe could not be read: 550 "}, {"Tide", "Wreck"}},
        {"the connection closed after the RETR", Misbehaviour::Reply421, "RETR", {"info", "Harbor"},
         {"quaylift-cli: The picture of Harbor could not be read: "}, {},
         "Name: Harbor\nTitle: Harbor Run\nTitle ID: MS-004 (0x4D530004)\nRegion: North America, Japan\nVersion: 2\n"
         "Disc: 1\nAllowed media: 0x80000005 (hard disk, DVD/CD, nonsecure mode)\nPicture: not read\n"},
        {"the connection closed after the RETR, in list --json", Misbehaviour::Reply421, "RETR", {"list", "--json"},
         {"quaylift-cli: Tide: default.xbe could not be read: the connection to the Xbox was lost\n",
          "quaylift-cli: the default.xbe of 1 more game after Tide could not be read: the connection to the Xbox was "
          "lost\n"},
         {"Harbor"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Story);
        MisbehavingOptions options;
        options.Fault = row.Fault;
        options.FaultCommand = row.Command;
        options.FaultPath = "/E/Games/Harbor";
        MisbehavingServer server(options);
        WriteTextFile(server.Root() + "/E/Games/Harbor/default.xbe", Text(Xbe(Harbor, true)));
        WriteTextFile(server.Root() + "/E/Games/Tide/default.xbe", Text(Xbe(Tide, false)));
        WriteTextFile(server.Root() + "/E/Games/Wreck/default.xbe", Text(Xbe(Reef, false)));
        TempFolder here("quaylift-cli-identity-fails");
        std::vector<std::string> args{"--host", server.Address(), "--user", server.User(), "--xbox-dir", "/E/Games"};
        args.insert(args.end(), row.Args.begin(), row.Args.end());
        const CliResult result = RunCli({args, here.Path(), {{"QUAYLIFT_PASSWORD", server.Password()}}, ""});

        EXPECT_EQ(result.Status, 1) << result.Err;
        for (const std::string& part : row.Said)
            EXPECT_NE(result.Err.find(part), std::string::npos) << part << "\n" << result.Err;
        EXPECT_EQ(result.Err.find("No default.xbe"), std::string::npos) << result.Err;
        if (row.Args.front() == "info") {
            EXPECT_EQ(result.Out, row.InfoOut);
            continue;
        }
        std::set<std::string> known;
        std::size_t games = 0;
        for (const json& game : json::parse(result.Out)) {
            ++games;
            if (!game["title"].is_null())
                known.insert(game["name"].get<std::string>());
        }
        EXPECT_EQ(games, 3u);
        EXPECT_EQ(known, row.Known);
    }
}

// Ctrl+C while a default.xbe stalls: info and list --json end at once with
// 130, print nothing and call it no failure of the reading.
TEST(IdentityStop, AStallingReadStopsAtOnce)
{
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"info", "Harbor"}, std::vector<std::string>{"list", "--json"}}) {
        SCOPED_TRACE(command.front());
        MisbehavingOptions options;
        options.Fault = Misbehaviour::RetrStall;
        options.FaultPath = "/E/Games/Harbor/default.xbe";
        options.CutBytes = 100;
        options.StallSeconds = 10;  // shorter than the program's own waits
        MisbehavingServer server(options);
        WriteTextFile(server.Root() + "/E/Games/Harbor/default.xbe", Text(Xbe(Harbor, true)));
        TempFolder here("quaylift-cli-identity-stop");
        CliRun run{{"--host", server.Address(), "--user", server.User(), "--xbox-dir", "/E/Games"},
                   here.Path(),
                   {{"QUAYLIFT_PASSWORD", server.Password()}},
                   ""};
        run.Args.insert(run.Args.end(), command.begin(), command.end());
        const pid_t pid = StartCli(run, here / "out", here / "err");
        ASSERT_GT(pid, 0);
        const bool stalled = server.AwaitEvent("stalled RETR", 60s);
        ::kill(pid, SIGINT);
        ASSERT_TRUE(stalled) << ReadWholeFile(here / "err");
        EXPECT_EQ(WaitCli(pid), 130);
        const std::string err = ReadWholeFile(here / "err");
        EXPECT_EQ(ReadWholeFile(here / "out"), "");
        EXPECT_EQ(err.find("could not be read"), std::string::npos) << err;
        EXPECT_EQ(err.find("No default.xbe"), std::string::npos) << err;
        EXPECT_TRUE(server.AwaitEvent("data closed by client", 60s)) << "the server's own time-out ended it";
        const std::vector<std::string> events = server.Events();
        EXPECT_EQ(std::count(events.begin(), events.end(), "server timed out"), 0);
    }
}

} // namespace
