// Every form of image (a set of plain parts, CSO in both split forms, CCI,
// one part and several) uploaded to real servers arrives as the plain
// image's game folder, byte for byte; a damaged block fails only the file
// that holds it, which the upload names and takes back.

#include "ImageUploadSupport.h"

#include "CompressedWriter.h"   // tests/xiso
#include "ImageWalk.h"          // tests/xiso
#include "TestSupport.h"        // tests/xiso
#include "platform/inet/InternetTimeouts.h"
#include "platform/ui/MessageBox.h"
#include "tests/harness/TestTimeouts.h"
#include "xiso/XisoImage.h"

#include <gtest/gtest.h>

#include <lz4.h>

#include <filesystem>
#include <functional>

namespace {

using imagetest::UploadClient;
using xisotest::ManifestLine;

// One way of storing the image. Write gets the plain image's bytes and a base path without
// extension, as Local.Path("plain") becomes plain.iso, and returns the parts it wrote; the upload
// is handed the first of them and has to find the others itself.
struct Form {
    const char* Name;
    std::function<xisotest::WrittenForm(const std::vector<uint8_t>&, const std::string&)> Write;
};

// The CSO split defaults to restarting positions; the plain and CCI forms pass that default along
// and vary just the part size.
xisotest::FormOptions Split(uint64_t bytes, xisotest::CsoSplit split = xisotest::CsoSplit::RestartEachPart)
{
    xisotest::FormOptions options;
    options.PartBytes = bytes;
    options.Split = split;
    return options;
}

// The plain and CCI sets are cut at 42 * 2048 = 86016 bytes, a whole number of 2048-byte sectors.
// The CSO sets use a much lower limit of 8 KiB, and the damage test below asserts that this gives
// at least two parts.
const Form Forms[] = {
    {"plain in 3 parts", [](const auto& image, const auto& base) { return xisotest::WritePlainParts(image, base, Split(42 * 2048)); }},
    {"CSO", [](const auto& image, const auto& base) { return xisotest::WriteCso(image, base, {}); }},
    {"CSO in parts, positions restarting",
     [](const auto& image, const auto& base) { return xisotest::WriteCso(image, base, Split(8 * 1024)); }},
    {"CSO in parts, one stream cut",
     [](const auto& image, const auto& base) {
         return xisotest::WriteCso(image, base, Split(8 * 1024, xisotest::CsoSplit::OneStream));
     }},
    {"CCI in 3 parts", [](const auto& image, const auto& base) { return xisotest::WriteCci(image, base, Split(42 * 2048)); }},
};

// Member order matters. Timeouts and Seeks are in force before the server and client exist, and
// Client, declared after Server, is destroyed first, so its destructor disconnects while the
// server still runs.
class ImageFormsUpload : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        Server = MakeFtpTestServer(GetParam());
        MakeFolders(Server->Root() + "/Games");
        Client = std::make_unique<UploadClient>(*Server);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use Client
        // without checking the connection again.
        ASSERT_TRUE(Client->Connect());
        // The default options give a single plain.iso. The manifest walked from it is the one
        // yardstick for all the forms, whatever container they are stored in.
        xisotest::WritePlainParts(Image.Bytes, Local.Path("plain"), {});
        XisoImage plain;
        ASSERT_TRUE(plain.Open(Local.Path("plain.iso")));
        Expected = xisotest::WalkImage(plain).lines;
    }

    // The path as the client names it to the server; GameOnDisk is the same folder as this
    // machine's file system sees it.
    std::string GameFolder(const std::string& name) const { return Server->RemotePath("Games/" + name); }
    std::string GameOnDisk(const std::string& name) const { return Server->Root() + "/Games/" + name; }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    xisotest::LargeFileSeeksScope Seeks{true};
    MessageRecorder Messages;
    std::unique_ptr<FtpTestServer> Server;
    std::unique_ptr<UploadClient> Client;
    xisotest::TempDir Local;
    xisotest::FormsImage Image = xisotest::MakeFormsImage();
    std::vector<ManifestLine> Expected;
};

TEST_P(ImageFormsUpload, EveryFormArrivesAsThePlainImagesFolder)
{
    int game = 0;
    for (const Form& form : Forms) {
        SCOPED_TRACE(form.Name);
        // The forms go to Game1 up to Game5 on one connection. They need folders of their own, as
        // an upload into an existing game folder is refused.
        const std::string name = "Game" + std::to_string(++game);
        const xisotest::WrittenForm written = form.Write(Image.Bytes, Local.Path(name));
        RecordingTransferListener listener;
        Client->Ftp->UploadImage(GameFolder(name), written.Parts.front(), listener);
        EXPECT_EQ(imagetest::FolderManifest(GameOnDisk(name)), Expected);
        // front() is evaluated just when the check fails, which means that the list is not empty.
        EXPECT_TRUE(listener.Messages().empty()) << listener.Messages().front();
    }
    EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
}

// LZ4 data that decode to less than a block in the block of late.txt, in
// the last part of a CSO set: that file fails as a bad read of its sector
// in that part and is taken back; every other file arrives.
TEST_P(ImageFormsUpload, ADamagedBlockFailsOnlyItsFile)
{
    const xisotest::WrittenForm written = xisotest::WriteCso(Image.Bytes, Local.Path("Game"), Split(8 * 1024));
    ASSERT_GE(written.Parts.size(), 2u);
    // Blocks is indexed by the image's sector number, so this is where the sector of late.txt lies
    // in the set.
    const xisotest::WrittenBlock& block = written.Blocks[Image.LateSector];
    // A block stored as it is would not go through LZ4, and the damage below would then not be a
    // short decode.
    ASSERT_TRUE(block.Compressed);
    ASSERT_EQ(block.Part, written.Parts.size() - 1);
    // 1000 zeros are valid LZ4 input but decode to 1000 bytes, less than the 2048 of a sector.
    std::vector<char> zeros(1000, 0), packed(LZ4_compressBound(1000));
    const int n = LZ4_compress_default(zeros.data(), packed.data(), 1000, static_cast<int>(packed.size()));
    // The replacement is written in place, so it must be shorter than what the block holds now, or
    // the blocks behind it could be damaged too.
    ASSERT_LT(static_cast<uint32_t>(n), block.Length);
    // The stored block starts with a 4-byte little-endian length, and the LZ4 data follow it. What
    // is left of the old data lies past the new length.
    xisotest::PutLe32(written.Parts[block.Part], block.Position, static_cast<uint32_t>(n));
    xisotest::PutFileBytes(written.Parts[block.Part], block.Position + 4,
                           std::vector<uint8_t>(packed.begin(), packed.begin() + n));

    RecordingTransferListener listener;
    Client->Ftp->UploadImage(GameFolder("Game"), written.Parts.front(), listener);
    std::vector<ManifestLine> arrived;
    // Just the file's line is dropped: the folder /late was created before the file failed and
    // stays.
    for (const ManifestLine& line : Expected)
        if (line.path != "/late/late.txt")
            arrived.push_back(line);
    EXPECT_EQ(imagetest::FolderManifest(GameOnDisk("Game")), arrived);
    const std::string part = std::filesystem::path(written.Parts.back()).filename();
    // The 0 stands where a failed transfer has its network error, such as 12030, because this
    // failure is on the local side.
    EXPECT_EQ(listener.Messages(),
              std::vector<std::string>{"Couldn't copy file late.txt 0: the local file could not be read: Bad Read of "
                                       "sector " + std::to_string(Image.LateSector) + " in " + part});
    EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"Bad Read"});
}

INSTANTIATE_TEST_SUITE_P(Servers, ImageFormsUpload, ::testing::Values("standin", "console-a", "console-b", "proftpd"));

} // namespace
