// Images sent whole, as the folder a console boots them from: the parts,
// the launcher with the game's identity and the picture, on the stand-in
// consoles and proftpd; the refusals before anything is sent; a part resumed
// after a dropped link; the exact sizes checked after.

#include "CopyJobSupport.h"
#include "BootImageFixture.h"  // tests/xbe
#include "CompressedWriter.h"  // tests/xiso

#include "copyjob/ImageSend.h"
#include "copyjob/JobSummary.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/TempFolder.h"
#include "tests/harness/TestTimeouts.h"
#include "xbe/XbeIdentity.h"
#include "xiso/ImageSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint64_t PartBytes = 40 * 2048;  // a forced small part: 81,920 bytes

using namespace bootimage;

class Answering : public RecordingObserver {
public:
    std::vector<std::string> Questions;
    ExistingGameReply GameExists(const PlannedGame&, const std::string& question, std::size_t) override
    {
        Questions.push_back(question);
        return ExistingGameAnswer::CopyMissing;
    }
    PreflightAnswer PreflightFound(const std::vector<PreflightFinding>&, const std::string& question) override
    {
        Questions.push_back(question);
        return PreflightAnswer::Cancel;
    }
};

PlannedGame AsImage(const std::string& name, const std::string& localGames, const std::string& xboxGames,
                    bool whole = false)
{
    PlannedGame game = PlanGame(CopyDirection::ToXbox, name, localGames, xboxGames, 0);
    game.Send.AsImage = true;
    game.Send.Whole = whole;
    return game;
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The image a set of parts in folder holds, read by the image reader (the
// CCI and CSO decoders); empty when it cannot be opened or read whole.
std::vector<uint8_t> ImageOfSet(const std::string& firstPart)
{
    ImageSourceOpening opening = OpenImageSource(firstPart);
    if (!opening.Source)
        return {};
    std::vector<uint8_t> bytes(opening.Source->Bytes());
    const SourceRead read = opening.Source->Read(0, bytes.data(), bytes.size());
    if (read.Failed || read.Got != bytes.size())
        return {};
    return bytes;
}

std::vector<std::string> PartNames(const std::string& stem, std::size_t count, const std::string& extension)
{
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= count; ++i)
        names.push_back(stem + "." + std::to_string(i) + extension);
    return names;
}

} // namespace

// A plain image (trimmed and whole) and a full-disc image arrive as parts
// cut at sector boundaries, whose concatenation is the game's file system
// (or its used prefix), beside the launcher with the game's identity and the
// title image as a PNG.
TEST(ImageSend, ArrivesAsTheFolderAConsoleBootsFrom)
{
    struct Row {
        const char* what;
        const char* server;
        uint64_t offset;
        bool whole;
    };
    const Row rows[] = {
        {"plain, trimmed, console A", "console-a", 0, false},
        {"plain, whole, console B", "console-b", 0, true},
        {"full disc, trimmed, proftpd", "proftpd", xisotest::FullDiscOffset, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<FtpTestServer> server = MakeFtpTestServer(row.server);
        TempFolder local{"quaylift-asimage"};
        MakeFolders(server->Root() + "/Games");
        MakeFolders(local / "games");
        const GameImage image = MakeImage(local / "games/Harbor.iso", row.offset);
        const std::vector<uint8_t> launcher = LauncherXbe();
        Save(local / "attach.xbe", launcher);

        std::unique_ptr<XboxFtp> ftp = ClientFor(*server);
        CopyPlan plan;
        plan.Games.push_back(AsImage("Harbor.iso", local / "games", server->RemotePath("Games"), row.whole));
        CopyJobOptions options;
        options.LauncherPath = local / "attach.xbe";
        options.ImagePartBytes = PartBytes;
        Answering observer;
        const CopyReport report = RunCopyJob(plan, *ftp, observer, {}, options);

        EXPECT_EQ(ReportMessage(report), "");
        ASSERT_EQ(report.Games.size(), 1u);
        EXPECT_TRUE(report.Games[0].Verified);
        EXPECT_TRUE(observer.Questions.empty());

        const std::string folder = server->Root() + "/Games/Harbor";
        const uint64_t sent = row.whole ? image.FileSystemBytes : image.UsedBytes;
        const std::size_t parts = static_cast<std::size_t>((sent + PartBytes - 1) / PartBytes);
        std::vector<std::string> expected = {"default.tbn", "default.xbe"};
        for (std::size_t i = 1; i <= parts; ++i)
            expected.push_back("Harbor." + std::to_string(i) + ".iso");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FolderNames(folder), expected);

        std::vector<uint8_t> joined;
        for (std::size_t i = 1; i <= parts; ++i) {
            const std::vector<uint8_t> part = BytesOf(folder + "/Harbor." + std::to_string(i) + ".iso");
            EXPECT_EQ(part.size(), i < parts ? PartBytes : sent - (parts - 1) * PartBytes) << "part " << i;
            joined.insert(joined.end(), part.begin(), part.end());
        }
        EXPECT_TRUE(joined == FileSystemBytes(image, sent)) << "the parts joined are the game's file system";

        const XbeIdentity xbe = ReadXbeIdentity(BytesOf(folder + "/default.xbe"));
        ASSERT_TRUE(xbe.IsXbe());
        EXPECT_EQ(xbe.TitleIdText, "MS-004");
        EXPECT_EQ(xbe.TitleName, "Harbor Nights");
        EXPECT_EQ(xbe.AlternateTitleIds[0], 0x4D530005u);
        EXPECT_EQ(xbe.Regions, 0x5u);
        EXPECT_EQ(xbe.Ratings, 3u);
        EXPECT_EQ(xbe.DiscNumber, 1u);
        EXPECT_EQ(xbe.Version, 0x107u);
        EXPECT_EQ(xbe.AllowedMedia, 0x40000001u) << "the launcher's own media";
        EXPECT_EQ(BytesOf(folder + "/default.xbe").size(), launcher.size());
        EXPECT_TRUE(BytesOf(local / "attach.xbe") == launcher) << "the launcher on the PC is unchanged";

        uint32_t width = 0, height = 0;
        const std::vector<uint8_t> pixels = DecodePng(BytesOf(folder + "/default.tbn"), width, height);
        EXPECT_EQ(width, 64u);
        EXPECT_EQ(height, 32u);
        EXPECT_TRUE(pixels == TitlePixels().rgba) << "default.tbn is the title image";
        // Nothing was written beside the image on the PC.
        EXPECT_EQ(FolderNames(local / "games"), std::vector<std::string>{"Harbor.iso"});
    }
}

// A split set, a CSO and a CCI sent as an image arrive as the same .iso
// parts as the plain image they hold: read through the image reader, cut at
// sector boundaries, the parts joined the game's file system (or its used
// prefix). Nothing is unpacked on the PC.
TEST(ImageSend, EveryImageFormArrivesAsIsoParts)
{
    struct Row {
        const char* what;
        const char* server;
        xisotest::WrittenForm (*write)(const std::vector<uint8_t>&, const std::string&, const xisotest::FormOptions&);
        uint64_t setPartBytes;  // 0: one file
        bool whole;
    };
    const Row rows[] = {
        {"a split set, trimmed, console A", "console-a", xisotest::WritePlainParts, 100 * 2048, false},
        {"a split set, whole, proftpd", "proftpd", xisotest::WritePlainParts, 120 * 2048, true},
        {"a CSO, trimmed, console B", "console-b", xisotest::WriteCso, 0, false},
        {"a split CSO, whole, console A", "console-a", xisotest::WriteCso, 16 * 2048, true},
        {"a split CCI, trimmed, proftpd", "proftpd", xisotest::WriteCci, 128 * 2048, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<FtpTestServer> server = MakeFtpTestServer(row.server);
        TempFolder local{"quaylift-asimage"};
        MakeFolders(server->Root() + "/Games");
        MakeFolders(local / "games");
        const GameImage image = MakeImage(local / "plain.iso", 0);
        xisotest::FormOptions form;
        form.PartBytes = row.setPartBytes;
        const xisotest::WrittenForm written = row.write(BytesOf(image.Path), local / "games/Harbor", form);
        ASSERT_FALSE(written.Parts.empty());
        if (row.setPartBytes != 0) {
            ASSERT_GE(written.Parts.size(), 2u) << "a set of parts";
        }
        const std::vector<std::string> before = FolderNames(local / "games");
        Save(local / "attach.xbe", LauncherXbe());

        const PlanOutcome planned = PlanUpload(written.Parts[0], server->RemotePath("Games"), 0);
        ASSERT_EQ(planned.Refusal, PlanRefusal::None);
        CopyPlan plan;
        plan.Games.push_back(planned.Game);
        plan.Games[0].Send.AsImage = true;
        plan.Games[0].Send.Whole = row.whole;
        std::unique_ptr<XboxFtp> ftp = ClientFor(*server);
        CopyJobOptions options;
        options.LauncherPath = local / "attach.xbe";
        options.ImagePartBytes = PartBytes;
        Answering observer;
        const CopyReport report = RunCopyJob(plan, *ftp, observer, {}, options);

        EXPECT_EQ(ReportMessage(report), "");
        ASSERT_EQ(report.Games.size(), 1u);
        EXPECT_TRUE(report.Games[0].Verified);
        const std::string folder = server->Root() + "/Games/Harbor";
        const uint64_t sent = row.whole ? image.FileSystemBytes : image.UsedBytes;
        const std::size_t parts = static_cast<std::size_t>((sent + PartBytes - 1) / PartBytes);
        std::vector<std::string> expected = {"default.tbn", "default.xbe"};
        for (std::size_t i = 1; i <= parts; ++i)
            expected.push_back("Harbor." + std::to_string(i) + ".iso");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FolderNames(folder), expected);
        std::vector<uint8_t> joined;
        for (std::size_t i = 1; i <= parts; ++i) {
            const std::vector<uint8_t> part = BytesOf(folder + "/Harbor." + std::to_string(i) + ".iso");
            EXPECT_EQ(part.size(), i < parts ? PartBytes : sent - (parts - 1) * PartBytes) << "part " << i;
            joined.insert(joined.end(), part.begin(), part.end());
        }
        EXPECT_TRUE(joined == FileSystemBytes(image, sent)) << "the parts joined are the game's file system";
        EXPECT_EQ(ReadXbeIdentity(BytesOf(folder + "/default.xbe")).TitleName, "Harbor Nights");
        uint32_t width = 0, height = 0;
        EXPECT_TRUE(DecodePng(BytesOf(folder + "/default.tbn"), width, height) == TitlePixels().rgba);
        EXPECT_EQ(FolderNames(local / "games"), before) << "nothing was written on the PC";
    }
}

// --format cci: the game's file system (or its used prefix) compressed on
// the way into CCI parts, each a CCI of its own below the part size, which
// decode back to it byte-exact; nothing is written on the PC.
TEST(ImageSend, CompressedOnTheWayIntoCciParts)
{
    struct Row {
        const char* what;
        const char* server;
        bool cso;     // the source a CSO, else the plain image
        bool whole;
        uint64_t mediaBytes;
        uint64_t partBytes;
    };
    const Row rows[] = {
        {"plain, trimmed, console A", "console-a", false, false, 100000, PartBytes},
        {"plain, whole, proftpd", "proftpd", false, true, 100000, PartBytes},
        {"a CSO, trimmed, console B", "console-b", true, false, 100000, PartBytes},
        // Parts of more sectors than one read of the image holds.
        {"plain, large parts, proftpd", "proftpd", false, false, 2600 * 2048, 1500 * 2048},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<FtpTestServer> server = MakeFtpTestServer(row.server);
        TempFolder local{"quaylift-asimage"};
        MakeFolders(server->Root() + "/Games");
        MakeFolders(local / "games");
        const GameImage image = MakeImage(local / (row.cso ? "plain.iso" : "games/Harbor.iso"), 0, row.mediaBytes);
        const std::string source =
            row.cso ? xisotest::WriteCso(BytesOf(image.Path), local / "games/Harbor", {}).Parts.at(0) : image.Path;
        const std::vector<std::string> before = FolderNames(local / "games");
        Save(local / "attach.xbe", LauncherXbe());

        const PlanOutcome planned = PlanUpload(source, server->RemotePath("Games"), 0);
        ASSERT_EQ(planned.Refusal, PlanRefusal::None);
        CopyPlan plan;
        plan.Games.push_back(planned.Game);
        plan.Games[0].Send = {true, ImageSendFormat::Cci, row.whole};
        std::unique_ptr<XboxFtp> ftp = ClientFor(*server);
        CopyJobOptions options;
        options.LauncherPath = local / "attach.xbe";
        options.ImagePartBytes = row.partBytes;
        Answering observer;
        const CopyReport report = RunCopyJob(plan, *ftp, observer, {}, options);

        EXPECT_EQ(ReportMessage(report), "");
        ASSERT_EQ(report.Games.size(), 1u);
        EXPECT_TRUE(report.Games[0].Verified);
        const std::string folder = server->Root() + "/Games/Harbor";
        std::vector<std::string> names = FolderNames(folder);
        const std::size_t parts = names.size() - 2;
        ASSERT_GE(parts, 2u) << "the forced part size cuts the image";
        std::vector<std::string> expected = PartNames("Harbor", parts, ".cci");
        expected.insert(expected.end(), {"default.tbn", "default.xbe"});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        for (const std::string& part : PartNames("Harbor", parts, ".cci")) {
            const std::vector<uint8_t> bytes = BytesOf(folder + "/" + part);
            EXPECT_LE(bytes.size(), row.partBytes) << part;
            ASSERT_GE(bytes.size(), 32u);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CCIM") << part;
        }
        const uint64_t sent = row.whole ? image.FileSystemBytes : image.UsedBytes;
        EXPECT_TRUE(ImageOfSet(folder + "/Harbor.1.cci") == FileSystemBytes(image, sent))
            << "the parts decode to the game's file system";
        EXPECT_LT(report.Games[0].BytesMoved, sent) << "the media compress";
        EXPECT_EQ(ReadXbeIdentity(BytesOf(folder + "/default.xbe")).TitleName, "Harbor Nights");
        EXPECT_EQ(FolderNames(local / "games"), before) << "nothing was written on the PC";
    }
}

// --format as-is: a CSO or CCI set goes as its own files, numbered as the
// launcher sorts them; a plain image goes as .iso parts; more files than a
// launcher attaches are refused before anything is sent.
TEST(ImageSend, ACompressedSetGoesAsItIs)
{
    struct Row {
        const char* what;
        xisotest::WrittenForm (*write)(const std::vector<uint8_t>&, const std::string&, const xisotest::FormOptions&);
        uint64_t setPartBytes;
        const char* extension;  // of the parts there; nullptr: refused
    };
    const Row rows[] = {
        {"a CSO in one file", xisotest::WriteCso, 0, ".cso"},
        {"a split CSO", xisotest::WriteCso, 16 * 2048, ".cso"},
        {"a split CCI", xisotest::WriteCci, 128 * 2048, ".cci"},
        {"a split plain set", xisotest::WritePlainParts, 100 * 2048, ".iso"},
        {"a CCI of more than eight parts", xisotest::WriteCci, 32 * 2048, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StandInConsole server(StandInOptions::ForConsole("a"));
        TempFolder local{"quaylift-asimage"};
        MakeFolders(server.Root() + "/Games");
        MakeFolders(local / "games");
        const GameImage image = MakeImage(local / "plain.iso", 0);
        xisotest::FormOptions form;
        form.PartBytes = row.setPartBytes;
        const xisotest::WrittenForm written = row.write(BytesOf(image.Path), local / "games/Harbor", form);
        Save(local / "attach.xbe", LauncherXbe());

        const PlanOutcome planned = PlanUpload(written.Parts.at(0), server.RemotePath("Games"), 0);
        ASSERT_EQ(planned.Refusal, PlanRefusal::None);
        CopyPlan plan;
        plan.Games.push_back(planned.Game);
        plan.Games[0].Send = {true, ImageSendFormat::AsIs, false};
        std::unique_ptr<XboxFtp> ftp = ClientFor(server);
        CopyJobOptions options;
        options.LauncherPath = local / "attach.xbe";
        options.ImagePartBytes = PartBytes;
        Answering observer;
        const CopyReport report = RunCopyJob(plan, *ftp, observer, {}, options);
        const std::string folder = server.Root() + "/Games/Harbor";
        if (row.extension == nullptr) {
            ASSERT_EQ(report.Problems.size(), 1u);
            EXPECT_NE(report.Problems[0].Text.find("Not sent as an image: it would take " +
                                                   std::to_string(written.Parts.size()) + " parts"),
                      std::string::npos)
                << report.Problems[0].Text;
            EXPECT_FALSE(fs::exists(folder));
            continue;
        }
        EXPECT_EQ(ReportMessage(report), "");
        ASSERT_EQ(report.Games.size(), 1u);
        EXPECT_TRUE(report.Games[0].Verified);
        if (std::string(row.extension) == ".iso") {
            EXPECT_EQ(FolderNames(folder).front(), "Harbor.1.iso");
            EXPECT_TRUE(ImageOfSet(folder + "/Harbor.1.iso") == FileSystemBytes(image, image.UsedBytes))
                << "a plain set goes as trimmed .iso parts";
            continue;
        }
        const std::vector<std::string> names = PartNames("Harbor", written.Parts.size(), row.extension);
        std::vector<std::string> expected = names;
        expected.insert(expected.end(), {"default.tbn", "default.xbe"});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FolderNames(folder), expected);
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_TRUE(BytesOf(folder + "/" + names[i]) == BytesOf(written.Parts[i])) << names[i] << " as it is";
        EXPECT_TRUE(ImageOfSet(folder + "/" + names[0]) == FileSystemBytes(image, image.FileSystemBytes));
    }
}

// A link that drops in the middle of a CCI part made on the way: the part
// is made again from its start and goes on from what arrived.
TEST(ImageSend, ACciPartResumesAfterADroppedLink)
{
    ScopedReconnectWaits waits({5ms, 20ms, 50ms});
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    ProftpdServer server;
    TempFolder local{"quaylift-asimage"};
    MakeFolders(server.Root() + "/Games");
    MakeFolders(local / "games");
    const GameImage image = MakeImage(local / "games/Harbor.iso", 0);
    Save(local / "attach.xbe", LauncherXbe());
    const ImageSendChoice choice{true, ImageSendFormat::Cci, false};
    const ImageSendPlan send = PlanImageSend(image.Path, "Harbor", choice, local / "attach.xbe", PartBytes);
    ASSERT_FALSE(send.Refused());
    ASSERT_GE(send.PartCount(), 2u);

    FaultProxyOptions faults;
    faults.DropAfter = send.Files[0].Size + send.Files[1].Size / 2;  // inside the second part
    faults.Drops = 1;
    faults.Drop = FaultProxyOptions::Link::Control;
    FaultProxy proxy(server, faults);
    XboxFtp ftp(XboxEndpoint{proxy.Address(), server.User(), server.Password(), server.RemotePath("Games")});
    CopyPlan plan;
    plan.Games.push_back(AsImage("Harbor.iso", local / "games", server.RemotePath("Games")));
    plan.Games[0].Send = choice;
    CopyJobOptions options;
    options.LauncherPath = local / "attach.xbe";
    options.ImagePartBytes = PartBytes;
    Answering observer;
    const CopyReport report = RunCopyJob(plan, ftp, observer, {}, options);

    EXPECT_EQ(ReportMessage(report), "");
    ASSERT_EQ(report.Games.size(), 1u);
    EXPECT_GE(report.Games[0].Reconnects, 1u);
    EXPECT_TRUE(report.Games[0].Verified);
    EXPECT_TRUE(ImageOfSet(server.Root() + "/Games/Harbor/Harbor.1.cci") == FileSystemBytes(image, image.UsedBytes));
    const std::vector<std::string> commands = proxy.Commands();
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.rfind("REST ", 0) == 0; }))
        << "the part went on from its length";
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "STOR Harbor.1.cci"), 1);

    // The check after holds a CCI part to its measured size too.
    fs::resize_file(server.Root() + "/Games/Harbor/Harbor.2.cci", send.Files[1].Size - 1);
    XboxFtp direct(XboxEndpoint{server.Address(), server.User(), server.Password(), server.RemotePath("Games")});
    ASSERT_TRUE(direct.Connect());
    const std::vector<std::string> findings =
        CompareImageFolder("Harbor", send, RemoteGameTree(direct, server.RemotePath("Games/Harbor")));
    direct.Disconnect();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rfind("Checking Harbor: part Harbor.2.cci has " + std::to_string(send.Files[1].Size - 1) +
                                    " bytes on the Xbox instead of " + std::to_string(send.Files[1].Size) + ": ",
                                0),
              0u)
        << findings[0];
}

// A CCI part that another copy began (other choices, other bytes) is not
// gone on from: its start is not this copy's, so it is sent again whole.
// One that this copy's start matches goes on from its length.
TEST(ImageSend, ACciPartBegunByAnotherCopyIsSentAgainWhole)
{
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    StandInConsole server;  // takes REST before STOR
    TempFolder local{"quaylift-asimage"};
    MakeFolders(server.Root() + "/Games/Harbor");
    MakeFolders(local / "games");
    const GameImage image = MakeImage(local / "games/Harbor.iso", 0);
    Save(local / "attach.xbe", LauncherXbe());
    const ImageSendChoice choice{true, ImageSendFormat::Cci, false};
    const ImageSendPlan send = PlanImageSend(image.Path, "Harbor", choice, local / "attach.xbe", PartBytes);
    ASSERT_FALSE(send.Refused());
    ASSERT_GE(send.PartCount(), 2u);
    // Part 1: half of it, from a copy of other choices (another header);
    // part 2: half of what this copy makes, left by a copy cut short.
    Save(server.Root() + "/Games/Harbor/Harbor.1.cci",
         std::vector<uint8_t>(static_cast<std::size_t>(send.Files[0].Size / 2), 0xEE));

    XboxFtp ftp(XboxEndpoint{server.Address(), server.User(), server.Password(), server.RemotePath("Games")});
    CopyPlan plan;
    plan.Games.push_back(AsImage("Harbor.iso", local / "games", server.RemotePath("Games")));
    plan.Games[0].Send = choice;
    CopyJobOptions options;
    options.LauncherPath = local / "attach.xbe";
    options.ImagePartBytes = PartBytes;
    Answering observer;
    const CopyReport first = RunCopyJob(plan, ftp, observer, {}, options);
    EXPECT_EQ(ReportMessage(first), "");
    ASSERT_EQ(first.Games.size(), 1u);
    EXPECT_TRUE(first.Games[0].Verified);
    EXPECT_TRUE(ImageOfSet(server.Root() + "/Games/Harbor/Harbor.1.cci") == FileSystemBytes(image, image.UsedBytes));

    const std::string second = server.Root() + "/Games/Harbor/Harbor.2.cci";
    fs::resize_file(second, send.Files[1].Size / 2);
    const CopyReport again = RunCopyJob(plan, ftp, observer, {}, options);
    EXPECT_EQ(ReportMessage(again), "");
    EXPECT_TRUE(again.Games[0].Verified);
    EXPECT_TRUE(ImageOfSet(server.Root() + "/Games/Harbor/Harbor.1.cci") == FileSystemBytes(image, image.UsedBytes));
}

// What the check before the upload refuses: nothing of the game is sent,
// and the report says why.
TEST(ImageSend, RefusedBeforeAnythingIsSent)
{
    struct Row {
        const char* what;
        std::string name;         // the image's name
        bool launcher;            // a launcher is set
        bool launcherIsXbe;
        uint64_t partBytes;
        std::string otherThere;   // an image file in the destination folder already
        const char* says;
    };
    const std::string longName(37, 'L');  // fits as a folder; "LLL...L.1.iso" has 43 characters
    const Row rows[] = {
        {"no launcher set", "Harbor.iso", false, true, PartBytes, "", "no launcher is set"},
        {"a launcher that is no XBE", "Harbor.iso", true, false, PartBytes, "", "the launcher is no usable XBE"},
        {"more than eight parts", "Harbor.iso", true, true, 16 * 2048, "", "it would take 10 parts"},
        {"a part name that does not fit", longName + ".iso", true, true, PartBytes, "", "does not fit"},
        {"another image in the folder", "Harbor.iso", true, true, PartBytes, "Other Game.ISO",
         "holds Other Game.ISO, another image file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StandInConsole server(StandInOptions::ForConsole("a"));
        TempFolder local{"quaylift-asimage"};
        MakeFolders(server.Root() + "/Games");
        MakeFolders(local / "games");
        MakeImage(local / ("games/" + row.name), 0);
        Save(local / "attach.xbe", row.launcherIsXbe ? LauncherXbe() : std::vector<uint8_t>(5000, 0x41));
        const std::string stem = row.name.substr(0, row.name.size() - 4);
        const std::string folder = server.Root() + "/Games/" + stem;
        if (!row.otherThere.empty()) {
            MakeFolders(folder);
            WritePatternFile(folder + "/" + row.otherThere, 1000);
        }

        std::unique_ptr<XboxFtp> ftp = ClientFor(server);
        CopyPlan plan;
        plan.Games.push_back(AsImage(row.name, local / "games", server.RemotePath("Games")));
        CopyJobOptions options;
        options.LauncherPath = row.launcher ? local / "attach.xbe" : "";
        options.ImagePartBytes = row.partBytes;
        Answering observer;
        const CopyReport report = RunCopyJob(plan, *ftp, observer, {}, options);

        ASSERT_EQ(report.Games.size(), 1u);
        EXPECT_FALSE(report.Games[0].Complete);
        ASSERT_EQ(report.Problems.size(), 1u);
        EXPECT_NE(report.Problems[0].Text.find(row.says), std::string::npos) << report.Problems[0].Text;
        EXPECT_EQ(report.Problems[0].Text.rfind("Not sent as an image: ", 0), 0u) << report.Problems[0].Text;
        EXPECT_TRUE(observer.Questions.empty());
        if (row.otherThere.empty())
            EXPECT_FALSE(fs::exists(folder)) << "nothing was made on the Xbox";
        else
            EXPECT_EQ(FolderNames(folder), std::vector<std::string>{row.otherThere});
    }
}

// A link that drops in the middle of a part: the job connects again and
// the part goes on from what arrived; every part byte-exact after.
TEST(ImageSend, APartResumesAfterADroppedLink)
{
    ScopedReconnectWaits waits({5ms, 20ms, 50ms});
    ScopedInternetTimeouts timeouts(PatientTimeouts());
    for (const char* name : {"console-a", "proftpd"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<FtpTestServer> server = MakeFtpTestServer(name);
        TempFolder local{"quaylift-asimage"};
        MakeFolders(server->Root() + "/Games");
        MakeFolders(local / "games");
        const GameImage image = MakeImage(local / "games/Harbor.iso", 0);
        Save(local / "attach.xbe", LauncherXbe());

        FaultProxyOptions faults;
        faults.DropAfter = PartBytes + PartBytes / 2;  // inside the second part
        faults.Drops = 1;
        faults.Drop = FaultProxyOptions::Link::Control;
        FaultProxy proxy(*server, faults);
        XboxFtp ftp(XboxEndpoint{proxy.Address(), server->User(), server->Password(), server->RemotePath("Games")});
        CopyPlan plan;
        plan.Games.push_back(AsImage("Harbor.iso", local / "games", server->RemotePath("Games")));
        CopyJobOptions options;
        options.LauncherPath = local / "attach.xbe";
        options.ImagePartBytes = PartBytes;
        Answering observer;
        const CopyReport report = RunCopyJob(plan, ftp, observer, {}, options);

        EXPECT_EQ(ReportMessage(report), "");
        ASSERT_EQ(report.Games.size(), 1u);
        EXPECT_GE(report.Games[0].Reconnects, 1u);
        EXPECT_TRUE(report.Games[0].Verified);
        std::vector<uint8_t> joined;
        for (int i = 1; i <= 8; ++i) {
            const std::string part = server->Root() + "/Games/Harbor/Harbor." + std::to_string(i) + ".iso";
            if (!fs::exists(part))
                break;
            const std::vector<uint8_t> bytes = BytesOf(part);
            joined.insert(joined.end(), bytes.begin(), bytes.end());
        }
        EXPECT_TRUE(joined == FileSystemBytes(image, image.UsedBytes));
        const std::vector<std::string> commands = proxy.Commands();
        if (std::string(name) != "console-a")
            EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                                    [](const std::string& c) { return c.rfind("REST ", 0) == 0; }))
                << "the part went on from its length";
        // The parts before the break were not sent again.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "STOR Harbor.1.iso"), 1);
    }
}

// The check after the upload names a part of the wrong size and says what
// it would do; a whole folder passes.
TEST(ImageSend, TheCheckAfterNamesAPartOfTheWrongSize)
{
    StandInConsole server(StandInOptions::ForConsole("b"));
    TempFolder local{"quaylift-asimage"};
    MakeFolders(server.Root() + "/Games");
    MakeFolders(local / "games");
    MakeImage(local / "games/Harbor.iso", 0);
    Save(local / "attach.xbe", LauncherXbe());
    std::unique_ptr<XboxFtp> ftp = ClientFor(server);
    CopyPlan plan;
    plan.Games.push_back(AsImage("Harbor.iso", local / "games", server.RemotePath("Games")));
    CopyJobOptions options;
    options.LauncherPath = local / "attach.xbe";
    options.ImagePartBytes = PartBytes;
    Answering observer;
    ASSERT_TRUE(RunCopyJob(plan, *ftp, observer, {}, options).Games.at(0).Verified);

    const ImageSendPlan send =
        PlanImageSend(local / "games/Harbor.iso", "Harbor", plan.Games[0].Send, local / "attach.xbe", PartBytes);
    ASSERT_FALSE(send.Refused());
    fs::resize_file(server.Root() + "/Games/Harbor/Harbor.2.iso", PartBytes - 3);
    fs::remove(server.Root() + "/Games/Harbor/Harbor.3.iso");
    ASSERT_TRUE(ftp->Connect());
    const GameTree there = RemoteGameTree(*ftp, server.RemotePath("Games/Harbor"));
    ftp->Disconnect();
    const std::vector<std::string> findings = CompareImageFolder("Harbor", send, there);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0], "Checking Harbor: part Harbor.2.iso has " + std::to_string(PartBytes - 3) +
                               " bytes on the Xbox instead of " + std::to_string(PartBytes) +
                               ": the console would attach a disc with sectors missing or out of place and start "
                               "to a black screen");
    EXPECT_EQ(findings[1].rfind("Checking Harbor: part Harbor.3.iso is missing on the Xbox: ", 0), 0u) << findings[1];
}

// The parts of a plan: sector boundaries, the last part short, one part
// named .1 too.
TEST(ImageSend, PartsCutAtSectorBoundaries)
{
    struct Row {
        uint64_t bytes, partBytes;
        std::vector<uint64_t> lengths;
    };
    const Row rows[] = {
        {10 * 2048, 4 * 2048, {8192, 8192, 4096}},
        {4 * 2048, 4 * 2048, {8192}},
        {3 * 2048 + 100, 4 * 2048, {6244}},
        {9 * 2048, 4 * 2048 + 1000, {8192, 8192, 2048}},  // a part size rounded down to whole sectors
        {0, 4 * 2048, {}},
        {uint64_t{8} << 30, IsoPartLimit, {IsoPartLimit, IsoPartLimit, (uint64_t{8} << 30) - 2 * IsoPartLimit}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        const std::vector<ImagePart> parts = PlanImageParts("Game", row.bytes, row.partBytes);
        ASSERT_EQ(parts.size(), row.lengths.size());
        uint64_t offset = 0;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].Name, "Game." + std::to_string(i + 1) + ".iso");
            EXPECT_EQ(parts[i].Offset, offset);
            EXPECT_EQ(parts[i].Offset % 2048, 0u);
            EXPECT_EQ(parts[i].Length, row.lengths[i]);
            offset += parts[i].Length;
        }
    }
    EXPECT_EQ(IsoPartLimit % 2048, 0u);
}

// Such a folder on the Xbox comes back as the folder it is, and a local
// folder of that shape is the game inside its image, not the launcher.
TEST(ImageSend, ComesBackAsTheFolderItIsAndIsTheGameInside)
{
    StandInConsole server(StandInOptions::ForConsole("a"));
    TempFolder local{"quaylift-asimage"};
    MakeFolders(server.Root() + "/Games");
    MakeFolders(local / "games");
    MakeFolders(local / "back");
    const GameImage image = MakeImage(local / "games/Harbor.iso", 0);
    Save(local / "attach.xbe", LauncherXbe());
    std::unique_ptr<XboxFtp> ftp = ClientFor(server);
    CopyPlan up;
    up.Games.push_back(AsImage("Harbor.iso", local / "games", server.RemotePath("Games")));
    CopyJobOptions options;
    options.LauncherPath = local / "attach.xbe";
    options.ImagePartBytes = PartBytes;
    Answering observer;
    ASSERT_TRUE(RunCopyJob(up, *ftp, observer, {}, options).AllArrived());

    CopyPlan down;
    down.Games.push_back(PlanGame(CopyDirection::FromXbox, "Harbor", local / "back", server.RemotePath("Games"), 0));
    const CopyReport back = RunCopyJob(down, *ftp, observer);
    EXPECT_EQ(ReportMessage(back), "");
    ASSERT_TRUE(back.Games.at(0).Verified);
    const std::string there = server.Root() + "/Games/Harbor";
    EXPECT_EQ(FolderNames(local / "back/Harbor"), FolderNames(there));
    for (const std::string& name : FolderNames(there))
        EXPECT_TRUE(BytesOf(local / ("back/Harbor/" + name)) == BytesOf(there + "/" + name)) << name;

    // A folder of that shape with a launcher that does not carry the game's
    // identity: the game inside its parts, read across them, is who it is.
    struct Row {
        const char* what;
        std::vector<std::string> parts;  // copies of the image's first bytes, by name
        bool inside;
    };
    const Row rows[] = {
        {"the folder that came back", {}, true},
        {"one part named in capitals", {"HARBOR.1.ISO"}, true},
        {"no image beside the launcher", {"notes.txt"}, false},
        {"a compressed part among them, which this reader does not open", {"Harbor.1.iso", "Harbor.2.cso"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string folder = local / "back/Harbor";
        if (!row.parts.empty()) {
            folder = local / ("shape-" + std::to_string(&row - rows));
            MakeFolders(folder);
            for (const std::string& part : row.parts)
                Save(folder + "/" + part, FileSystemBytes(image, image.UsedBytes));
        }
        Save(folder + "/default.xbe", LauncherXbe());  // an attach program as it comes
        const GameIdentity identity = ReadLocalGameIdentity(folder);
        ASSERT_TRUE(identity.Known());
        EXPECT_EQ(identity.InsideImage, row.inside);
        EXPECT_EQ(identity.Xbe.TitleIdText, row.inside ? "MS-004" : "AT-001");
        if (row.inside) {
            EXPECT_EQ(identity.Xbe.TitleName, "Harbor Nights");
            // The title image from inside, read across the parts.
            ASSERT_EQ(identity.Picture.Form, GamePicture::Kind::Rgba);
            EXPECT_TRUE(identity.Picture.Bytes == TitlePixels().rgba);
        }
    }
}

// A folder there that holds the game as files (a copy as a folder before):
// completed as an image, its default.xbe becomes the launcher, whole, never
// the game's own with the launcher's tail appended.
TEST(ImageSend, AGameFolderThereGetsTheLauncherWhole)
{
    // A server that goes on from REST as asked (console B would write from
    // byte 0 anyway, and so hide an append).
    StandInConsole server;
    TempFolder local{"quaylift-asimage"};
    MakeFolders(server.Root() + "/Games/Harbor");
    MakeFolders(local / "games");
    const GameImage image = MakeImage(local / "games/Harbor.iso", 0);
    const std::vector<uint8_t> launcher = LauncherXbe();
    Save(local / "attach.xbe", launcher);
    // The game's own default.xbe, shorter than the launcher.
    std::vector<uint8_t> own = GameXbe();
    own.resize(launcher.size() / 2);
    Save(server.Root() + "/Games/Harbor/default.xbe", own);

    std::unique_ptr<XboxFtp> ftp = ClientFor(server);
    CopyPlan plan;
    plan.Games.push_back(AsImage("Harbor.iso", local / "games", server.RemotePath("Games")));
    CopyJobOptions options;
    options.LauncherPath = local / "attach.xbe";
    options.ImagePartBytes = PartBytes;
    Answering observer;
    const CopyReport report = RunCopyJob(plan, *ftp, observer, {}, options);
    EXPECT_EQ(observer.Questions.size(), 1u) << "the game there is asked about";
    EXPECT_EQ(ReportMessage(report), "");
    ASSERT_TRUE(report.Games.at(0).Verified);
    const std::vector<uint8_t> sent = BytesOf(server.Root() + "/Games/Harbor/default.xbe");
    ASSERT_EQ(sent.size(), launcher.size());
    EXPECT_EQ(ReadXbeIdentity(sent).TitleIdText, "MS-004");
    EXPECT_TRUE(std::equal(sent.begin() + 0x1000, sent.end(), launcher.begin() + 0x1000))
        << "the launcher's sections, as they are";
}

// A folder on the Xbox of a launcher that carries nothing of the game beside
// image parts: who it is comes from inside the parts, by ranged reads, where
// the server takes REST; the launcher's own identity where it does not.
TEST(ImageSend, AFolderOnTheXboxIsTheGameInsideItsParts)
{
    struct Row {
        const char* what;
        StandInOptions options;
        std::string proftpd;  // "": the stand-in
        bool inside;
    };
    StandInOptions noRest;
    noRest.RefuseRest = true;
    const Row rows[] = {
        {"stand-in", StandInOptions(), "", true},
        {"console B", StandInOptions::ForConsole("b"), "", true},
        {"proftpd", StandInOptions(), "proftpd", true},
        {"a server without REST", noRest, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<FtpTestServer> server =
            row.proftpd.empty() ? std::make_unique<StandInConsole>(row.options) : MakeFtpTestServer(row.proftpd);
        TempFolder local{"quaylift-asimage"};
        const GameImage image = MakeImage(local / "Harbor.iso", 0);
        const std::string folder = server->Root() + "/Games/Harbor";
        MakeFolders(folder);
        // Parts cut as another tool would, default.xbe in the second: no
        // default.tbn, a launcher as it comes.
        const std::vector<uint8_t> all = FileSystemBytes(image, image.UsedBytes);
        for (std::size_t i = 0; i * 50000 < all.size(); ++i)
            Save(folder + "/harbor." + std::to_string(i + 1) + ".iso",
                 std::vector<uint8_t>(all.begin() + i * 50000, all.begin() + std::min(all.size(), (i + 1) * 50000)));
        Save(folder + "/default.xbe", LauncherXbe());

        std::unique_ptr<XboxFtp> ftp = ClientFor(*server);
        ASSERT_TRUE(ftp->Connect());
        GameIdentityCache cache;
        const GameIdentity identity = ReadXboxGameIdentity(*ftp, "Harbor", true, &cache);
        ftp->Disconnect();
        ASSERT_TRUE(identity.Known()) << identity.Failure;
        EXPECT_EQ(identity.InsideImage, row.inside);
        EXPECT_EQ(identity.Xbe.TitleIdText, row.inside ? "MS-004" : "AT-001");
        if (row.inside) {
            EXPECT_EQ(identity.Xbe.TitleName, "Harbor Nights");
            ASSERT_EQ(identity.Picture.Form, GamePicture::Kind::Rgba);
            EXPECT_TRUE(identity.Picture.Bytes == TitlePixels().rgba) << "the title image, across two parts";
        }
    }
}
