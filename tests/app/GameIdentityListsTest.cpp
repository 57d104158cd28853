// Each game's identity on its list entry: read from default.xbe on the Xbox
// (through real servers), in a local folder and inside a local image.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "AppTestSupport.h"
#include "ImageWriter.h"   // tests/xiso
#include "XbeWriter.h"     // tests/xbe
#include "app/GameEntry.h"

namespace {

namespace fs = std::filesystem;

// Red and blue differ, so a picture whose channels were swapped on the way from ARGB to RGBA would
// not match.
constexpr std::array<uint8_t, 4> Red{200, 16, 16, 255};

// A default.xbe with a certificate and, when asked, an 8x8 red title image.
std::vector<uint8_t> Xbe(uint32_t titleId, const std::string& title, uint32_t disc, bool titleImage)
{
    // The .text section is there in either case, so a file without a title image still has a
    // section and differs only in lacking the picture.
    xbetest::XbeSpec spec;
    spec.certificate.titleId = titleId;
    spec.certificate.titleName = xbetest::Units(title);
    spec.certificate.regions = 0x3;  // North America, Japan
    spec.certificate.allowedMedia = 0x1;
    spec.certificate.discNumber = disc;
    spec.certificate.version = 2;
    spec.sections.push_back({".text", std::vector<uint8_t>(64, 0x90)});
    if (titleImage)
        spec.sections.push_back(
            {"$$XTIMAGE", xbetest::EncodeXpr0(xbetest::FormatArgbLinear, xbetest::Pixels::Filled(8, 8, Red))});
    return xbetest::WriteXbe(spec).bytes;
}

// Creates the missing parent folders and replaces a file that is already there. The stream is a
// temporary that closes at the end of its statement, so the file is complete when the function
// returns.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The games every identity test lists, and what their entries show.
void WriteGames(const std::string& games)
{
    // The expected "MS-004" follows from the title ID: the upper half 0x4D53 is the letters M and
    // S, the lower half 0x0004 the number, padded to three digits.
    WriteBytes(games + "/Harbor/default.xbe", Xbe(0x4D530004, "Harbor Bay", 1, true));
    // Here 0x4A45 gives J and E, and 0x0102 is 258, hence "JE-258". The tab in the title has to
    // come out as a blank.
    WriteBytes(games + "/Jade 2/default.xbe", Xbe(0x4A450102, "Jade\tEmpire", 2, false));
    WritePatternFile(games + "/Homebrew/readme.txt", 10);                        // no default.xbe
    WriteTextFile(games + "/Broken/default.xbe", "not an executable at all");   // no XBE
}

// What one row shows beside its size, taken out of the list so that rows can be compared by game
// name.
struct EntryLook {
    std::string Name;
    std::string Detail;
    bool Icon;
};

// Sorted by name, so the result does not depend on the order the list box keeps.
std::vector<EntryLook> Looks(const ListBox& list)
{
    std::vector<EntryLook> looks;
    for (int i = 0; i < list.GetCount(); ++i)
        looks.push_back({MainDlg::GameNameFromEntry(list.GetText(i)), list.GetItemDetail(i), list.GetItemIcon(i) != nullptr});
    std::sort(looks.begin(), looks.end(), [](const EntryLook& a, const EntryLook& b) { return a.Name < b.Name; });
    return looks;
}

// Finds the row by the exact game name without the size in front. LB_ERR means no such entry,
// which callers that go on to use the row as an index have to rule out.
int Entry(const ListBox& list, const std::string& name)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (MainDlg::GameNameFromEntry(list.GetText(i)) == name)
            return i;
    return LB_ERR;
}

// Counts from a given position in the console's command log. Passing the log's size from before an
// action limits the count to what that action sent.
int RetrsOfDefaultXbe(const std::vector<std::string>& commands, size_t from = 0)
{
    int count = 0;
    for (size_t i = from; i < commands.size(); ++i)
        if (commands[i].rfind("RETR ", 0) == 0 && commands[i].find("default.xbe") != std::string::npos)
            ++count;
    return count;
}

// The RETRs of default.xbe made while folder was the current folder.
int RetrsOfDefaultXbeIn(const std::vector<std::string>& commands, size_t from, const std::string& folder)
{
    int count = 0;
    // The folder is followed through CWD because RETR may name just the file. It starts out empty,
    // so a RETR ahead of the first CWD in the range belongs to no folder. The CWD argument is
    // compared as sent: a relative path or a CDUP would not be followed.
    std::string current;
    for (size_t i = from; i < commands.size(); ++i) {
        if (commands[i].rfind("CWD ", 0) == 0)
            current = commands[i].substr(4);
        else if (commands[i].rfind("RETR ", 0) == 0 && commands[i].find("default.xbe") != std::string::npos &&
                 current == folder)
            ++count;
    }
    return count;
}

// Shares one check of the games from WriteGames, so that Xbox and local lists are held to the same
// details, icons and tooltip.
class GameIdentityLists : public AppTest {
protected:
    // Expects exactly the four games of WriteGames in the list. The flag pictures says whether
    // Harbor's icon could be read; its texts have to be there either way.
    void ExpectTheGamesLooks(const ListBox& list, bool pictures, const std::string& where)
    {
        for (const EntryLook& look : Looks(list)) {
            // Homebrew has no default.xbe and Broken an unreadable one: both stay listed, with
            // neither detail nor icon. Jade 2 shows its disc number, while Harbor, being disc 1,
            // does not.
            const std::pair<const char*, EntryLook> expected[] = {
                {"Broken", {"Broken", "", false}},
                {"Harbor", {"Harbor", "Harbor Bay (MS-004)", pictures}},
                {"Homebrew", {"Homebrew", "", false}},
                {"Jade 2", {"Jade 2", "Jade Empire (JE-258, disc 2)", false}},
            };
            const auto row = std::find_if(std::begin(expected), std::end(expected),
                                          [&](const auto& e) { return look.Name == e.first; });
            // Has to be fatal, because row is dereferenced right after it.
            ASSERT_NE(row, std::end(expected)) << where << ": " << look.Name;
            EXPECT_EQ(look.Detail, row->second.Detail) << where << ": " << look.Name;
            EXPECT_EQ(look.Icon, row->second.Icon) << where << ": " << look.Name;
        }
        // The loop above passes on an empty list and does not notice a missing game; the count
        // closes that gap.
        EXPECT_EQ(list.GetCount(), 4) << where;
        const int harbor = Entry(list, "Harbor");
        ASSERT_NE(harbor, LB_ERR) << where;
        const std::string tip = list.GetItemTooltip(harbor);
        // Each line is searched for on its own, so the size line, which is not among them, may
        // read anything.
        for (const char* line : {"Harbor\n", "Title: Harbor Bay\n", "Title ID: MS-004 (0x4D530004)\n",
                                 "Region: North America, Japan\n", "Version: 2\n", "Disc: 1\n",
                                 "Allowed media: 0x00000001 (hard disk)"})
            EXPECT_NE(tip.find(line), std::string::npos) << where << ": " << line << " in\n" << tip;
        if (pictures) {
            const auto icon = list.GetItemIcon(harbor);
            ASSERT_NE(icon, nullptr) << where;
            ASSERT_EQ(icon->Kind, ListIcon::Form::Rgba) << where;
            EXPECT_EQ(icon->Width, 8u);
            EXPECT_EQ(icon->Height, 8u);
            ASSERT_EQ(icon->Bytes.size(), 8u * 8 * 4);
            // Compares the first pixel only, which is enough for a picture filled with one colour.
            EXPECT_TRUE(std::equal(Red.begin(), Red.end(), icon->Bytes.begin())) << where;
        }
        // The entries' texts are those of a list without identities.
        for (int i = 0; i < list.GetCount(); ++i)
            EXPECT_EQ(list.GetText(i).rfind("[0.0 gigs] ", 0), 0u) << where << ": " << list.GetText(i);
    }
};

TEST_F(GameIdentityLists, XboxEntriesCarryWhatTheirDefaultXbeSays)
{
    // Holds a factory instead of a server, so each server starts when its turn comes and is gone
    // before the next one.
    struct Case {
        const char* What;
        std::function<std::unique_ptr<FtpTestServer>()> Server;
        bool Pictures;   // the title image needs REST
    };
    const Case cases[] = {
        {"console b", [] { return std::make_unique<StandInConsole>(StandInOptions::ForConsole("b")); }, true},
        {"proftpd", [] { return std::make_unique<ProftpdServer>(); }, true},
        {"console a, no REST",
         [] {
             // Without REST a read cannot start in the middle of a file, so the title image is out
             // of reach while the title and ID still have to appear.
             StandInOptions a = StandInOptions::ForConsole("a");
             a.RefuseRest = true;
             return std::make_unique<StandInConsole>(a);
         },
         false},
    };
    for (const Case& c : cases) {
        // Declared inside the loop: the server has to live as long as the window talks to it,
        // which is until the end of this pass.
        const auto server = c.Server();
        OpenWindow(*server);
        WriteGames(XboxGames);
        Click(IDC_UPDATE);
        ExpectTheGamesLooks(Window->XboxList, c.Pictures, c.What);
        EXPECT_TRUE(Messages.Texts().empty()) << c.What;
        // Nothing stays to stop once the reading is done.
        EXPECT_FALSE(Window->GetDlgItem(IDC_CANCEL_JOB)->IsWindowEnabled()) << c.What;
    }
}

TEST_F(GameIdentityLists, ASecondUpdateReadsNoDefaultXbeOfAnUnchangedGame)
{
    StandInConsole console(StandInOptions::ForConsole("b"));
    OpenWindow(console);
    WriteGames(XboxGames);
    Click(IDC_UPDATE);
    EXPECT_GE(RetrsOfDefaultXbe(console.Commands()), 2);   // Harbor's and Jade's at least

    // The log keeps growing, so its present size marks where the second Update begins.
    const size_t before = console.Commands().size();
    Click(IDC_UPDATE);
    EXPECT_EQ(RetrsOfDefaultXbe(console.Commands(), before), 0);
    ExpectTheGamesLooks(Window->XboxList, true, "second update");

    // The games are measured once, when they show up, and so are their
    // identities: a second Update lists only the games folder.
    for (size_t i = before; i < console.Commands().size(); ++i)
        EXPECT_EQ(console.Commands()[i].find("CWD /E/Games/"), std::string::npos) << console.Commands()[i];

    // Games that leave the list and come back are measured again; of those
    // only the one whose default.xbe changed is read again, and its entry
    // says so.
    const std::string away = XboxGames + "/../away";
    // A sibling of the games folder, so games moved there drop out of the listing. A rename leaves
    // the files themselves untouched, and Jade 2 therefore comes back with an unchanged
    // default.xbe.
    fs::create_directories(away);
    for (const char* game : {"Harbor", "Jade 2"})
        fs::rename(XboxGames + "/" + game, away + "/" + game);
    Click(IDC_UPDATE);
    // Homebrew and Broken are left. This Update is needed for the window to notice that the other
    // two are gone.
    EXPECT_EQ(Window->XboxList.GetCount(), 2);
    for (const char* game : {"Harbor", "Jade 2"})
        fs::rename(away + "/" + game, XboxGames + "/" + game);
    // Changes the title and the ID and drops the title image, so text or picture kept from the
    // first reading would show in the checks below.
    WriteBytes(XboxGames + "/Harbor/default.xbe", Xbe(0x4D530005, "Harbor Bay Deluxe Edition", 1, false));
    const size_t third = console.Commands().size();
    Click(IDC_UPDATE);
    EXPECT_EQ(RetrsOfDefaultXbeIn(console.Commands(), third, "/E/Games/Harbor"), 1);
    EXPECT_EQ(RetrsOfDefaultXbeIn(console.Commands(), third, "/E/Games/Jade 2"), 0);
    // The detail is back although nothing was read for it, so it comes from what was remembered of
    // the earlier reading.
    EXPECT_EQ(Window->XboxList.GetItemDetail(Entry(Window->XboxList, "Jade 2")), "Jade Empire (JE-258, disc 2)");
    const int harbor = Entry(Window->XboxList, "Harbor");
    EXPECT_EQ(Window->XboxList.GetItemDetail(harbor), "Harbor Bay Deluxe Edition (MS-005)");
    // The old picture must not outlive the file it was read from.
    EXPECT_EQ(Window->XboxList.GetItemIcon(harbor), nullptr);
}

TEST_F(GameIdentityLists, LocalFolderAndImageEntriesCarryTheirIdentity)
{
    StandInConsole console;
    OpenWindow(console);
    WriteGames(LocalGames);
    using xisotest::Node;
    xisotest::ImageWriter writer;
    // The same kind of default.xbe, this time inside an image: 0x5443 is T and C, which with
    // 0x0007 gives "TC-007".
    writer.Build(Node::Dir("", {Node::File("default.xbe", Xbe(0x54430007, "Tide Caller", 1, true)),
                                Node::Dir("media", {Node::File("intro.wmv", "movie")})}));
    ASSERT_TRUE(writer.Save(LocalGames + "/Tide.iso"));
    // A well-formed image without a default.xbe: it is listed like any other, but has no identity
    // to show.
    xisotest::ImageWriter bare;
    bare.Build(Node::Dir("", {Node::File("readme.txt", "no game here")}));
    ASSERT_TRUE(bare.Save(LocalGames + "/Bare.iso"));

    Window->RefreshLocalList();
    const int tide = Entry(Window->LocalList, "Tide.iso");
    ASSERT_NE(tide, LB_ERR);
    EXPECT_EQ(Window->LocalList.GetItemDetail(tide), "Tide Caller (TC-007)");
    EXPECT_NE(Window->LocalList.GetItemIcon(tide), nullptr);
    const int bareEntry = Entry(Window->LocalList, "Bare.iso");
    ASSERT_NE(bareEntry, LB_ERR);
    EXPECT_EQ(Window->LocalList.GetItemDetail(bareEntry), "");
    EXPECT_EQ(Window->LocalList.GetItemIcon(bareEntry), nullptr);

    // The folders as on the Xbox; a refresh (the list is made anew) shows them again.
    for (int pass = 0; pass < 2; ++pass) {
        // The images have to go first, since the shared check accepts only the four folders. On
        // the second pass there is nothing to remove, which fs::remove reports by returning false,
        // without an error.
        fs::remove(LocalGames + "/Tide.iso");
        fs::remove(LocalGames + "/Bare.iso");
        Window->RefreshLocalList();
        ExpectTheGamesLooks(Window->LocalList, true, "local, pass " + std::to_string(pass));
    }
    EXPECT_TRUE(Messages.Texts().empty());
}

// Tests the text and icon functions on hand-made identities, with no window or server, to reach
// values the list tests do not contain.
TEST(GameEntry, IdentityTexts)
{
    GameIdentity known;
    known.HasXbe = true;
    known.Xbe.TitleId = 0x4D530004;
    known.Xbe.TitleIdText = "MS-004";
    // Bits 31 and 2, which the tooltip names as Manufacturing and Rest of world. The names follow
    // the bits from the lowest up.
    known.Xbe.Regions = 0x80000004;
    // Bits 0, 1 and 31 give the three media names in the tooltip, in that order.
    known.Xbe.AllowedMedia = 0x80000003;
    // Shown as one decimal number: 0x10002 is 65536 + 2 = 65538.
    known.Xbe.Version = 0x10002;
    struct Case {
        const char* Title;
        uint32_t Disc;
        const char* Detail;
    };
    // Disc 0 and disc 1 are left out of the detail; from 2 on the number is shown. In "
    // Harbor\r\nBay " the CR and the LF each become a blank, hence two in the middle, while the
    // blanks at the ends are cut. An empty title leaves just the bracket.
    const Case cases[] = {
        {"Harbor Bay", 0, "Harbor Bay (MS-004)"},   {"Harbor Bay", 1, "Harbor Bay (MS-004)"},
        {"Harbor Bay", 2, "Harbor Bay (MS-004, disc 2)"}, {" Harbor\r\nBay ", 1, "Harbor  Bay (MS-004)"},
        {"", 3, "(MS-004, disc 3)"},
    };
    for (const Case& c : cases) {
        known.Xbe.TitleName = c.Title;
        known.Xbe.DiscNumber = c.Disc;
        EXPECT_EQ(IdentityDetail(known), c.Detail) << c.Title;
    }
    known.Xbe.TitleName = "Harbor Bay";
    known.Xbe.DiscNumber = 1;
    // The size is above 32 bits, so a narrower type on the way would change the digits.
    EXPECT_EQ(IdentityTooltip("Harbor", 4500000000ull, ShortSize::No, known),
              "Harbor\n4,500,000,000 bytes\nTitle: Harbor Bay\nTitle ID: MS-004 (0x4D530004)\n"
              "Region: Rest of world, Manufacturing\nVersion: 65538\nDisc: 1\n"
              "Allowed media: 0x80000003 (hard disk, DVD X2, nonsecure mode)");

    // Without a readable default.xbe: name and size, and why.
    GameIdentity none;
    EXPECT_EQ(IdentityDetail(none), "");
    // The ShortSize value picks the wording after the bytes: a size that is only a lower bound
    // must not read like an exact one.
    EXPECT_EQ(IdentityTooltip("Homebrew", 999, ShortSize::Unlisted, none),
              "Homebrew\n999 bytes or more (a folder of it could not be listed)");
    EXPECT_EQ(IdentityTooltip("Homebrew", 999, ShortSize::CopyUnfinished, none),
              "Homebrew\n999 bytes so far: a copy left it incomplete");
    // The file was found but could not be parsed. Its title is filled in on purpose: with a
    // Problem set, no field of the Xbe may be shown.
    GameIdentity broken;
    broken.HasXbe = true;
    broken.Xbe.Problem = XbeProblem::NoMagic;
    broken.Xbe.TitleName = "stale";
    EXPECT_EQ(IdentityDetail(broken), "");
    // Compared only up to the opening bracket, which leaves the wording of the reason free.
    EXPECT_EQ(IdentityTooltip("Broken", 0, ShortSize::No, broken).rfind("Broken\n0 bytes\ndefault.xbe is no readable XBE (", 0), 0u);
    // Here HasXbe stays false and Failure is set, which tells a broken transfer from a game that
    // has no default.xbe; the server's reply is passed on as it came.
    GameIdentity failed;
    failed.Failure = "426 Transfer aborted";
    EXPECT_EQ(IdentityTooltip("Cut", 1000, ShortSize::No, failed), "Cut\n1,000 bytes\ndefault.xbe could not be read: 426 Transfer aborted");

    // The picture as an icon, in its own form.
    EXPECT_EQ(IdentityIcon(GamePicture{}), nullptr);
    const auto rgba = IdentityIcon(GamePicture{GamePicture::Kind::Rgba, 1, 1, {1, 2, 3, 4}});
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->Kind, ListIcon::Form::Rgba);
    EXPECT_EQ(rgba->Width, 1u);
    EXPECT_EQ(rgba->Bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
    // One byte and no dimensions are enough for PNG and JPEG: the kind is carried over without the
    // data being decoded here.
    EXPECT_EQ(IdentityIcon(GamePicture{GamePicture::Kind::Png, 0, 0, {0x89}})->Kind, ListIcon::Form::Png);
    EXPECT_EQ(IdentityIcon(GamePicture{GamePicture::Kind::Jpeg, 0, 0, {0xFF}})->Kind, ListIcon::Form::Jpeg);
}

} // namespace
