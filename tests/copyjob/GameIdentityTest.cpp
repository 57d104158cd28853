// Who a game is, read where it lives: a local folder game, a local image
// and a game on the Xbox, from default.xbe files of the tests' writer; the
// cache by place, size and date; the name made from a title.

#include "CopyJobSupport.h"

#include "ImageWriter.h"   // tests/xiso
#include "XbeWriter.h"     // tests/xbe
#include "copyjob/GameIdentity.h"
#include "platform/inet/InternetTimeouts.h"
#include "platform/ui/MessageBox.h"
#include "tests/harness/TempFolder.h"
#include "tests/harness/TestTimeouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

constexpr std::array<uint8_t, 4> Teal{16, 160, 160, 255};
const std::vector<uint8_t> Png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
const std::vector<uint8_t> Jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'};

// A default.xbe; with a 4x4 title image when asked, and a code section of
// codeBytes before it, so that the title image lies past the headers.
std::vector<uint8_t> Xbe(const std::string& title, uint32_t titleId, bool titleImage, size_t codeBytes = 64)
{
    xbetest::XbeSpec spec;
    spec.certificate.titleId = titleId;
    spec.certificate.titleName = xbetest::Units(title);
    spec.certificate.discNumber = 1;
    spec.sections.push_back({".text", std::vector<uint8_t>(codeBytes, 0x90)});
    if (titleImage)
        spec.sections.push_back(
            {"$$XTIMAGE", xbetest::EncodeXpr0(xbetest::FormatArgbLinear, xbetest::Pixels::Filled(4, 4, Teal))});
    return xbetest::WriteXbe(spec).bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What a reading found, in a form a table can hold.
struct Found {
    bool Known = false;
    std::string Title;
    GamePicture::Kind Picture = GamePicture::Kind::None;
    bool Failed = false;
    bool operator==(const Found&) const = default;
};

void PrintTo(const Found& f, std::ostream* out)
{
    *out << (f.Known ? "known \"" + f.Title + "\"" : "unknown") << ", picture " << static_cast<int>(f.Picture)
         << (f.Failed ? ", failed" : "");
}

Found Look(const GameIdentity& identity)
{
    return {identity.Known(), identity.Xbe.TitleName, identity.Picture.Form, !identity.Failure.empty()};
}

TEST(FittedXboxName, TheNameFitsTheXboxDisk)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Harbor Bay", "Harbor Bay"},
        {"Harbor: Deluxe Edition", "Harbor_ Deluxe Edition"},
        {"Jade\xE2\x84\xA2 Empire", "Jade_ Empire"},        // one mark for the three bytes of a character
        {"a//b??c", "a_b_c"},                               // a run of refused characters is one mark
        {"  <Lead>  ", "Lead"},                             // none at either end
        {"snake__case", "snake_case"},
        {"\"*?\"", ""},
        {"", ""},
        {"Tidepool Tactics: The Complete Voyage Edition (Rev 2)", "Tidepool Tactics_ The Complete Voyage Edit"},
        {"Tidepool Tactics and the Voyage Edition   Deluxe", "Tidepool Tactics and the Voyage Edition"},  // cut at 42, blanks after it dropped
    };
    for (const auto& [title, fitted] : cases) {
        const std::string name = FittedXboxName(title);
        EXPECT_EQ(name, fitted) << title;
        EXPECT_LE(name.size(), 42u) << title;
    }
}

class LocalGameIdentity : public ::testing::Test {
protected:
    std::string Game(const std::string& name) const { return Local / name; }
    TempFolder Local{"quaylift-identity-local"};
};

TEST_F(LocalGameIdentity, FromWhatTheFolderHolds)
{
    WriteBytes(Game("Harbor/Default.XBE"), Xbe("Harbor Bay", 0x4D530004, true));
    WriteBytes(Game("Harbor/default.tbn"), Png);  // the title image wins
    WriteBytes(Game("Jade/default.xbe"), Xbe("Jade Empire", 0x4A450102, false));
    WriteBytes(Game("Jade/default.tbn"), Png);
    WriteBytes(Game("Reef/default.xbe"), Xbe("Reef", 0x52450001, false));
    WriteBytes(Game("Reef/DEFAULT.TBN"), Jpeg);
    WriteBytes(Game("Wreck/default.xbe"), Xbe("Wreck", 0x57520001, false));
    WriteBytes(Game("Wreck/default.tbn"), {'G', 'I', 'F', '8'});  // no picture of a form we show
    std::vector<uint8_t> cut = Xbe("Cut", 0x43550001, false);
    cut.resize(0x200);
    WriteBytes(Game("Cut/default.xbe"), cut);
    WriteBytes(Game("Homebrew/readme.txt"), {'h', 'i'});
    fs::create_directories(Game("Odd/default.xbe"));  // a folder by that name
    WriteBytes(Game("Linked/elsewhere.xbe"), Xbe("Linked", 0x4C490001, false));
    fs::create_symlink("elsewhere.xbe", Game("Linked/default.xbe"));
    fs::create_directories(Game("Piped"));
    ASSERT_EQ(::mkfifo(Game("Piped/default.xbe").c_str(), 0600), 0);

    const std::pair<const char*, Found> cases[] = {
        {"Harbor", {true, "Harbor Bay", GamePicture::Kind::Rgba}},
        {"Jade", {true, "Jade Empire", GamePicture::Kind::Png}},
        {"Reef", {true, "Reef", GamePicture::Kind::Jpeg}},
        {"Wreck", {true, "Wreck", GamePicture::Kind::None}},
        {"Cut", {false, "", GamePicture::Kind::None}},            // headers cut: an XBE that cannot be read
        {"Homebrew", {false, "", GamePicture::Kind::None}},
        {"Odd", {false, "", GamePicture::Kind::None, true}},
        {"Linked", {false, "", GamePicture::Kind::None, true}},   // not followed, as the copy does not
        {"Piped", {false, "", GamePicture::Kind::None, true}},    // not waited on
        {"Missing", {false, "", GamePicture::Kind::None}},
    };
    for (const auto& [game, expected] : cases) {
        const GameIdentity identity = ReadLocalGameIdentity(Game(game));
        Found found = Look(identity);
        found.Title = found.Known ? found.Title : "";
        EXPECT_EQ(found, expected) << game;
    }
    const GameIdentity harbor = ReadLocalGameIdentity(Game("Harbor"));
    EXPECT_EQ(harbor.Xbe.TitleIdText, "MS-004");
    ASSERT_EQ(harbor.Picture.Width, 4u);
    ASSERT_EQ(harbor.Picture.Bytes.size(), 4u * 4 * 4);
    EXPECT_TRUE(std::equal(Teal.begin(), Teal.end(), harbor.Picture.Bytes.begin()));
    EXPECT_EQ(ReadLocalGameIdentity(Game("Reef")).Picture.Bytes, Jpeg);
    const GameIdentity cutIdentity = ReadLocalGameIdentity(Game("Cut"));
    EXPECT_TRUE(cutIdentity.HasXbe);
    EXPECT_EQ(cutIdentity.Xbe.Problem, XbeProblem::HeadersCut);
}

TEST_F(LocalGameIdentity, TheCacheKnowsAnUnchangedFileAndNoticesAChangedOne)
{
    const std::string xbe = Game("Harbor/default.xbe");
    WriteBytes(xbe, Xbe("Harbor Bay", 0x4D530004, false));
    GameIdentityCache cache;
    EXPECT_EQ(ReadLocalGameIdentity(Game("Harbor"), &cache).Xbe.TitleName, "Harbor Bay");

    // Other bytes of the same size under the same date: what was kept is
    // what comes back, so nothing was read.
    const auto date = fs::last_write_time(xbe);
    WriteBytes(xbe, Xbe("Harbor Cay", 0x4D530004, false));
    fs::last_write_time(xbe, date);
    EXPECT_EQ(ReadLocalGameIdentity(Game("Harbor"), &cache).Xbe.TitleName, "Harbor Bay");
    EXPECT_EQ(ReadLocalGameIdentity(Game("Harbor")).Xbe.TitleName, "Harbor Cay");

    // A new date, or a default.tbn put beside it, is a change.
    fs::last_write_time(xbe, date + std::chrono::seconds(2));
    EXPECT_EQ(ReadLocalGameIdentity(Game("Harbor"), &cache).Xbe.TitleName, "Harbor Cay");
    WriteBytes(Game("Harbor/default.tbn"), Png);
    EXPECT_EQ(ReadLocalGameIdentity(Game("Harbor"), &cache).Picture.Form, GamePicture::Kind::Png);
}

TEST_F(LocalGameIdentity, InsideAnImageReadInPlace)
{
    using xisotest::Node;
    const std::vector<uint8_t> harbor = Xbe("Harbor Bay", 0x4D530004, true, 20000);
    xisotest::ImageWriter writer;
    writer.Build(Node::Dir("", {Node::File("DEFAULT.XBE", harbor), Node::File("default.tbn", Png),
                                Node::Dir("media", {Node::File("intro.wmv", "movie")})}));
    ASSERT_TRUE(writer.Save(Game("Harbor.iso")));
    xisotest::ImageWriter tbnOnly;
    tbnOnly.Build(Node::Dir("", {Node::File("default.xbe", Xbe("Jade", 0x4A450001, false)),
                                 Node::File("default.tbn", Jpeg)}));
    ASSERT_TRUE(tbnOnly.Save(Game("Jade.iso")));
    xisotest::ImageWriter bare;
    bare.Build(Node::Dir("", {Node::File("readme.txt", "no game here")}));
    ASSERT_TRUE(bare.Save(Game("Bare.iso")));
    WriteBytes(Game("Junk.iso"), std::vector<uint8_t>(100000, 0x5A));

    MessageRecorder messages;
    GameIdentityCache cache;
    const std::pair<const char*, Found> cases[] = {
        {"Harbor.iso", {true, "Harbor Bay", GamePicture::Kind::Rgba}},
        {"Jade.iso", {true, "Jade", GamePicture::Kind::Jpeg}},
        {"Bare.iso", {false, "", GamePicture::Kind::None}},
        {"Junk.iso", {false, "", GamePicture::Kind::None}},
        {"Missing.iso", {false, "", GamePicture::Kind::None, true}},
    };
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& [image, expected] : cases) {
            Found found = Look(ReadImageGameIdentity(Game(image), &cache));
            found.Title = found.Known ? found.Title : "";
            EXPECT_EQ(found, expected) << image << ", pass " << pass;
        }
    const GameIdentity identity = ReadImageGameIdentity(Game("Harbor.iso"));
    ASSERT_EQ(identity.Picture.Bytes.size(), 4u * 4 * 4);
    EXPECT_TRUE(std::equal(Teal.begin(), Teal.end(), identity.Picture.Bytes.begin()));
    // An image that cannot be read is no news here: the copy says why.
    EXPECT_TRUE(messages.Texts().empty()) << ::testing::PrintToString(messages.Texts());
}

// The Xbox's games: headers by a RETR given up, the title image where the
// server takes REST, default.tbn otherwise, and a server without REST asked
// for it once.
class XboxGameIdentity : public ::testing::TestWithParam<bool> {
protected:
    XboxGameIdentity()
    {
        StandInOptions options = StandInOptions::ForConsole("b");
        options.RefuseRest = GetParam();
        Console = std::make_unique<StandInConsole>(options);
        // A long code section: the title image lies megabytes in.
        WriteBytes(OnXbox("Harbor/default.xbe"), Xbe("Harbor Bay", 0x4D530004, true, 3 << 20));
        WriteBytes(OnXbox("Tide/default.xbe"), Xbe("Tide Caller", 0x54430007, true, 3 << 20));
        WriteBytes(OnXbox("Tide/default.tbn"), Jpeg);
        WriteBytes(OnXbox("Jade/Default.xbe"), Xbe("Jade", 0x4A450001, false));
        WriteBytes(OnXbox("Jade/default.tbn"), Png);
        WriteBytes(OnXbox("Homebrew/readme.txt"), {'h'});
        Ftp = ClientFor(*Console);
    }
    std::string OnXbox(const std::string& relative) const { return Console->Root() + "/Games/" + relative; }

    // The commands of the server's log that start with verb, from from on.
    int Commands(const char* verb, size_t from = 0) const
    {
        const std::vector<std::string> commands = Console->Commands();
        return static_cast<int>(std::count_if(commands.begin() + static_cast<std::ptrdiff_t>(from), commands.end(),
                                              [&](const std::string& c) { return c.rfind(verb, 0) == 0; }));
    }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    std::unique_ptr<StandInConsole> Console;
    std::unique_ptr<XboxFtp> Ftp;
};

TEST_P(XboxGameIdentity, ReadsTheHeadersAndThePictureItCan)
{
    const bool restRefused = GetParam();
    ASSERT_TRUE(Ftp->Connect());
    GameIdentityCache cache;
    const std::pair<const char*, Found> cases[] = {
        {"Harbor", {true, "Harbor Bay", restRefused ? GamePicture::Kind::None : GamePicture::Kind::Rgba}},
        {"Tide", {true, "Tide Caller", restRefused ? GamePicture::Kind::Jpeg : GamePicture::Kind::Rgba}},
        {"Jade", {true, "Jade", GamePicture::Kind::Png}},
        {"Homebrew", {false, "", GamePicture::Kind::None}},
        {"Missing", {false, "", GamePicture::Kind::None}},
    };
    for (const auto& [game, expected] : cases) {
        Found found = Look(ReadXboxGameIdentity(*Ftp, game, true, &cache));
        found.Title = found.Known ? found.Title : "";
        EXPECT_EQ(found, expected) << game;
    }
    // One RETR of each default.xbe (given up after the headers), one ranged
    // read for each title image where REST works, and a server that refused
    // REST is not asked again.
    EXPECT_EQ(Commands("RETR Default.xbe") + Commands("RETR default.xbe"), 3 + (restRefused ? 0 : 2));
    EXPECT_EQ(Commands("REST"), restRefused ? 1 : 2);
    EXPECT_EQ(Commands("RETR default.tbn"), restRefused ? 2 : 1);

    // Read again with the cache: the folders are listed, nothing is read.
    const size_t before = Console->Commands().size();
    for (const auto& [game, expected] : cases)
        EXPECT_EQ(ReadXboxGameIdentity(*Ftp, game, false, &cache).Known(), expected.Known) << game;
    EXPECT_EQ(Commands("RETR", before), 0);
    Ftp->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Rest, XboxGameIdentity, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "refused" : "taken"; });

} // namespace
