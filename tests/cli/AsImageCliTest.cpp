// put of an image as an image, run as the real program against the stand-in
// consoles and proftpd: the folder a console boots it from, byte-exact; the
// setting of config.txt and the flags over it; the refusal without a
// launcher; --format cci and as-is.

#include "BootImageFixture.h"  // tests/xbe
#include "CompressedWriter.h"  // tests/xiso
#include "CliProcess.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"
#include "xbe/XbeIdentity.h"
#include "xiso/ImageSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace bootimage;

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error code a missing folder gives an empty list instead of an exception, so a put
    // that made no folder shows up as a failed comparison.
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified. The sort goes by character value, capitals before small
    // letters, which is why the expected lists have Harbor.1.iso ahead of default.tbn.
    std::sort(names.begin(), names.end());
    return names;
}

// The parameter names the server that MakeFtpTestServer is to make, and every test here runs once
// for each name in the list at the end.
class AsImageCli : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        // Has to come first, since the Games folder is made under this server's root.
        Server = MakeFtpTestServer(GetParam());
        MakeFolders(Server->Root() + "/Games");
        Plain = MakeImage(Local / "Harbor.iso", 0);
        // Unlike Plain, whose offset is 0, this image has its file system at FullDiscOffset, so a
        // put must find where it starts.
        FullDisc = MakeImage(Local / "Redump.iso", xisotest::FullDiscOffset);
        Save(Local / "attach.xbe", LauncherXbe());
    }

    // The program runs in the Local folder, so tests name images and the launcher without a path.
    // The password goes in through the environment, not the arguments, and there is no terminal to
    // answer questions on.
    CliResult Run(std::vector<std::string> args)
    {
        // RemotePath gives Games as an FTP client names it; OnServer gives the same folder as a
        // path on this machine's disk.
        std::vector<std::string> all{"--host", Server->Address(), "--user", Server->User(), "--xbox-dir",
                                     Server->RemotePath("Games")};
        all.insert(all.end(), args.begin(), args.end());
        return RunCli({all, Local.Path(), {{"QUAYLIFT_PASSWORD", Server->Password()}}, ""});
    }

    std::string OnServer(const std::string& path) const { return Server->Root() + "/Games/" + path; }

    TempFolder Local{"quaylift-cli-asimage"};
    std::unique_ptr<FtpTestServer> Server;
    GameImage Plain, FullDisc;
};

TEST_P(AsImageCli, PutSendsTheFolderAConsoleBootsFrom)
{
    CliResult put = Run({"put", "--as-image", "--launcher", "attach.xbe", "Harbor.iso", "Redump.iso"});
    ASSERT_EQ(put.Status, 0) << put.Err;
    EXPECT_NE(put.Err.find("Copied 2 games, "), std::string::npos) << put.Err;
    EXPECT_NE(put.Err.find(", verified"), std::string::npos) << put.Err;
    for (const auto& [name, image] : {std::pair{std::string("Harbor"), Plain}, std::pair{std::string("Redump"), FullDisc}}) {
        SCOPED_TRACE(name);
        // The part takes the folder's name plus .1, and the list is exact, so a leftover temporary
        // file would fail it too.
        EXPECT_EQ(FolderNames(OnServer(name)),
                  (std::vector<std::string>{name + ".1.iso", "default.tbn", "default.xbe"}));
        // The bytes start at the file system, so for Redump the offset in front must not have been
        // sent. Comparing inside EXPECT_TRUE keeps a failure from printing whole images.
        EXPECT_TRUE(BytesOf(OnServer(name + "/" + name + ".1.iso")) == FileSystemBytes(image, image.UsedBytes))
            << "the game's partition up to its last used sector";
        // Reads back the launcher as it arrived: it has to carry the game's title ID, which is how
        // a later put recognises the game in this folder.
        const XbeIdentity xbe = ReadXbeIdentity(BytesOf(OnServer(name + "/default.xbe")));
        EXPECT_EQ(xbe.TitleIdText, "MS-004");
        EXPECT_EQ(xbe.AllowedMedia, 0x40000001u);
    }

    // --whole sends the file system to its end. (Both images hold the same
    // game, which the Xbox now shows in two folders: --yes sends it anyway.)
    CliResult whole =
        Run({"put", "--as-image", "--whole", "--launcher", "attach.xbe", "--replace", "--yes", "Harbor.iso"});
    ASSERT_EQ(whole.Status, 0) << whole.Err;
    // The length is now FileSystemBytes instead of UsedBytes, so the file that --replace overwrote
    // must have changed with it.
    EXPECT_TRUE(BytesOf(OnServer("Harbor/Harbor.1.iso")) == FileSystemBytes(Plain, Plain.FileSystemBytes));
}

TEST_P(AsImageCli, TheSettingOfConfigTxtAndTheFlagsOverIt)
{
    // The fields are local folder, Xbox folder, user, password, address and gigs; the extra
    // settings follow on lines of their own.
    const std::string line = "games, " + Server->RemotePath("Games") + ", " + Server->User() + ", " +
                             Server->Password() + ", " + Server->Address() + ", 8.000000";
    {
        // The inner scope closes the stream, so the text is on disk before the program reads it.
        std::ofstream config(Local / "config.txt");
        config << line << "\nsend=image\nlauncher=" << (Local / "attach.xbe") << "\n";
    }
    fs::permissions(Local / "config.txt", fs::perms::owner_read | fs::perms::owner_write);
    // No flags and no password variable: connection, image mode and launcher can come only from
    // config.txt.
    CliResult put = RunCli({{"put", "Harbor.iso"}, Local.Path(), {}, ""});
    ASSERT_EQ(put.Status, 0) << put.Err;
    EXPECT_EQ(FolderNames(OnServer("Harbor")), (std::vector<std::string>{"Harbor.1.iso", "default.tbn", "default.xbe"}));

    // The folder there holds the same game, by its launcher's certificate.
    CliResult folder = RunCli({{"put", "--as-folder", "Redump.iso"}, Local.Path(), {}, ""});
    EXPECT_EQ(folder.Status, 1);
    EXPECT_NE(folder.Err.find("is already on the Xbox as Harbor"), std::string::npos) << folder.Err;
    folder = RunCli({{"put", "--as-folder", "--yes", "Redump.iso"}, Local.Path(), {}, ""});
    ASSERT_EQ(folder.Status, 0) << folder.Err;
    // --as-folder wins over send=image: the game's own files arrive, with no .iso part and no
    // default.tbn.
    EXPECT_EQ(FolderNames(OnServer("Redump")), (std::vector<std::string>{"default.xbe", "media"}));
    EXPECT_TRUE(BytesOf(OnServer("Redump/default.xbe")) == GameXbe()) << "the game's own default.xbe";
}

TEST_P(AsImageCli, WithoutALauncherNothingIsSent)
{
    CliResult put = Run({"put", "--as-image", "Harbor.iso"});
    // A missing launcher ends with status 2, whereas a game refused by the check further down ends
    // with status 1.
    EXPECT_EQ(put.Status, 2);
    EXPECT_NE(put.Err.find("sending an image as an image needs your console's launcher"), std::string::npos) << put.Err;
    EXPECT_NE(put.Err.find("--launcher FILE"), std::string::npos) << put.Err;
    EXPECT_TRUE(FolderNames(Server->Root() + "/Games").empty());

    // The check before the upload refuses what no launcher can boot, and says it.
    MakeFolders(OnServer("Harbor"));
    WritePatternFile(OnServer("Harbor/Other.iso"), 1000);
    // --format cci without --as-image is enough to ask for an image, as the refusal's wording
    // shows.
    CliResult other = Run({"put", "--format", "cci", "--launcher", "attach.xbe", "Harbor.iso"});
    EXPECT_EQ(other.Status, 1) << other.Err;
    EXPECT_NE(other.Err.find("Harbor.iso: Not sent as an image: its folder on the Xbox holds Other.iso"),
              std::string::npos)
        << other.Err;
    EXPECT_EQ(FolderNames(OnServer("Harbor")), std::vector<std::string>{"Other.iso"});
}

// --format cci compresses on the way; --format as-is sends a CSO as it is.
TEST_P(AsImageCli, PutAsCciPartsAndACsoAsItIs)
{
    CliResult cci = Run({"put", "--format", "cci", "--launcher", "attach.xbe", "Harbor.iso"});
    ASSERT_EQ(cci.Status, 0) << cci.Err;
    EXPECT_EQ(FolderNames(OnServer("Harbor")), (std::vector<std::string>{"Harbor.1.cci", "default.tbn", "default.xbe"}));
    ImageSourceOpening opened = OpenImageSource(OnServer("Harbor/Harbor.1.cci"));
    ASSERT_TRUE(opened.Source);
    std::vector<uint8_t> decoded(opened.Source->Bytes());
    // One Read from offset 0 must fill the whole buffer, which was sized from the decoded length.
    EXPECT_EQ(opened.Source->Read(0, decoded.data(), decoded.size()).Got, decoded.size());
    EXPECT_TRUE(decoded == FileSystemBytes(Plain, Plain.UsedBytes)) << "the CCI decodes to the used prefix";

    const xisotest::WrittenForm cso = xisotest::WriteCso(BytesOf(Plain.Path), Local / "Pier", {});
    // Pier is made from Plain, whose game already sits in the Harbor folder, so --yes is needed to
    // send it again.
    CliResult asIs = Run({"put", "--format", "as-is", "--launcher", "attach.xbe", "--yes", "Pier.cso"});
    ASSERT_EQ(asIs.Status, 0) << asIs.Err;
    EXPECT_EQ(FolderNames(OnServer("Pier")), (std::vector<std::string>{"Pier.1.cso", "default.tbn", "default.xbe"}));
    EXPECT_TRUE(BytesOf(OnServer("Pier/Pier.1.cso")) == BytesOf(cso.Parts.at(0))) << "the CSO as it is";
}

INSTANTIATE_TEST_SUITE_P(Servers, AsImageCli, ::testing::Values("console-a", "console-b", "proftpd"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so console-a becomes console_a.
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
