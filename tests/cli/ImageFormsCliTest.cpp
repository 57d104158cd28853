// iso ls, extract, check and convert of the real program on every form of
// image: sets of plain parts, CSO in both split forms, CCI; a damaged block
// named with its sector and part, a missing part named; conversions that
// come back byte for byte.

#include "CliProcess.h"
#include "CompressedWriter.h"    // tests/xiso
#include "ImageUploadSupport.h"  // tests/ftp_image: FolderManifest
#include "ImageWalk.h"           // tests/xiso
#include "TestSupport.h"         // tests/xiso
#include "xiso/XisoImage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <lz4.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using namespace xisotest;

struct Form {
    const char* Name;
    std::function<WrittenForm(const std::vector<uint8_t>&, const std::string&)> Write;
};

FormOptions Split(uint64_t bytes, CsoSplit split = CsoSplit::RestartEachPart)
{
    FormOptions options;
    options.PartBytes = bytes;
    options.Split = split;
    return options;
}

const Form Forms[] = {
    {"plain in 3 parts", [](const auto& image, const auto& base) { return WritePlainParts(image, base, Split(42 * Sector)); }},
    {"CSO", [](const auto& image, const auto& base) { return WriteCso(image, base, {}); }},
    {"CSO in parts, positions restarting", [](const auto& image, const auto& base) { return WriteCso(image, base, Split(8192)); }},
    {"CSO in parts, one stream cut",
     [](const auto& image, const auto& base) { return WriteCso(image, base, Split(8192, CsoSplit::OneStream)); }},
    {"CCI in 3 parts", [](const auto& image, const auto& base) { return WriteCci(image, base, Split(42 * Sector)); }},
};

class ImageFormsCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        WritePlainParts(Image.Bytes, Dir.Path("plain"), {});
        XisoImage plain;
        ASSERT_TRUE(plain.Open(Dir.Path("plain.iso")));
        Expected = WalkImage(plain).lines;
    }

    TempDir Dir;
    FormsImage Image = MakeFormsImage();
    std::vector<ManifestLine> Expected;
};

TEST_F(ImageFormsCli, EveryFormListsExtractsAndChecksAsThePlainImage)
{
    int n = 0;
    for (const Form& form : Forms) {
        SCOPED_TRACE(form.Name);
        const std::string name = "Game" + std::to_string(++n);
        const WrittenForm written = form.Write(Image.Bytes, Dir.Path(name));
        const std::string& image = written.Parts.front();

        const CliResult listed = RunCli({{"iso", "ls", written.Parts.back(), "/media", "--json"}});
        ASSERT_EQ(listed.Status, 0) << listed.Err;
        std::vector<std::string> names;
        for (const auto& entry : nlohmann::json::parse(listed.Out))
            names.push_back(entry["name"].get<std::string>());
        EXPECT_EQ(names, (std::vector<std::string>{"noise.bin", "zeros.bin"}));

        const CliResult extracted = RunCli({{"iso", "extract", image, Dir.Path(name + "-out")}});
        EXPECT_EQ(extracted.Status, 0) << extracted.Err;
        EXPECT_EQ(imagetest::FolderManifest(Dir.Path(name + "-out")), Expected);

        const CliResult checked = RunCli({{"iso", "check", image}});
        EXPECT_EQ(checked.Status, 0) << checked.Out << checked.Err;
        EXPECT_NE(checked.Out.find(": sound, "), std::string::npos) << checked.Out;
    }
}

// LZ4 data that decode to less than a block, in the block of late.txt in
// the last part: check names the sector and the part, extract writes every
// other file and says the same.
TEST_F(ImageFormsCli, ADamagedBlockIsNamedWithItsSectorAndPart)
{
    const WrittenForm written = WriteCso(Image.Bytes, Dir.Path("Game"), Split(8192));
    const WrittenBlock& block = written.Blocks[Image.LateSector];
    ASSERT_TRUE(block.Compressed);
    std::vector<char> zeros(1000, 0), packed(LZ4_compressBound(1000));
    const int n = LZ4_compress_default(zeros.data(), packed.data(), 1000, static_cast<int>(packed.size()));
    PutLe32(written.Parts[block.Part], block.Position, static_cast<uint32_t>(n));
    PutFileBytes(written.Parts[block.Part], block.Position + 4, std::vector<uint8_t>(packed.begin(), packed.begin() + n));
    const std::string part = fs::path(written.Parts[block.Part]).filename();
    const std::string bad = "bad sector " + std::to_string(Image.LateSector) + " in " + part +
                            " (its LZ4 data do not decode to one block)";

    const CliResult checked = RunCli({{"iso", "check", written.Parts.front()}});
    EXPECT_EQ(checked.Status, 1);
    EXPECT_NE(checked.Out.find("/late/late.txt: " + bad), std::string::npos) << checked.Out;

    const CliResult extracted = RunCli({{"iso", "extract", written.Parts.front(), Dir.Path("out")}});
    EXPECT_EQ(extracted.Status, 1);
    EXPECT_NE(extracted.Err.find("/late/late.txt: " + bad), std::string::npos) << extracted.Err;
    std::vector<ManifestLine> others;
    for (const ManifestLine& line : Expected)
        if (line.path != "/late/late.txt")
            others.push_back(line);
    EXPECT_EQ(imagetest::FolderManifest(Dir.Path("out")), others);

    const CliResult converted = RunCli({{"iso", "convert", written.Parts.front(), "--to", "iso"}});
    EXPECT_EQ(converted.Status, 1);
    EXPECT_NE(converted.Err.find(bad + "; nothing converted"), std::string::npos) << converted.Err;
    EXPECT_FALSE(fs::exists(Dir.Path("Game.iso")));
}

TEST_F(ImageFormsCli, AMissingPartIsNamed)
{
    const WrittenForm written = WriteCci(Image.Bytes, Dir.Path("Game"), Split(42 * Sector));
    fs::remove(written.Parts[1]);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"iso", "ls", written.Parts.front()},
             {"iso", "check", written.Parts.back()},
             {"iso", "convert", written.Parts.front(), "--to", "iso"},
             {"info", written.Parts.front()},
             {"info", Dir.Path("Game")}}) {
        SCOPED_TRACE(args[1]);
        const CliResult run = RunCli({args});
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err.find("part Game.2.cci is missing"), std::string::npos) << run.Err;
    }
}

// From the plain image to every form and back: the same bytes; parts where
// asked; nothing written over a file that is there.
TEST_F(ImageFormsCli, ConversionsComeBackByteForByte)
{
    const std::vector<uint8_t> original = ReadFileBytes(Dir.Path("plain.iso"));
    struct Step {
        std::vector<std::string> Convert;   // after "iso convert"
        const char* First;                  // the first file written
        std::size_t Parts;                  // 1, or at least this many parts
    };
    const Step steps[] = {
        {{"plain.iso", "--to", "cso"}, "plain.cso", 1},
        {{"plain.cso", "--to", "cci", "--split", "--part-size", "8192"}, "plain.1.cci", 2},
        {{"plain.2.cci", "--to", "cso", "--split", "--part-size", "8192"}, "plain.1.cso", 2},
        {{"plain.1.cso", "--to", "iso", "--split", "--part-size", "131072"}, "plain.1.iso", 2},
        {{"plain.2.iso", "--to", "cci"}, "plain.cci", 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Convert.front() + " " + step.Convert[2]);
        std::vector<std::string> args{"iso", "convert"};
        args.insert(args.end(), step.Convert.begin(), step.Convert.end());
        args[2] = Dir.Path(args[2]);
        const CliResult run = RunCli({args});
        ASSERT_EQ(run.Status, 0) << run.Err;
        // The paths written, one a line, the first as named; each result
        // read back as the plain image, converted once more to one plain
        // file in a folder of its own.
        std::vector<std::string> written;
        for (std::size_t at = 0, end; (end = run.Out.find('\n', at)) != std::string::npos; at = end + 1)
            written.push_back(run.Out.substr(at, end - at));
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.front(), Dir.Path(step.First));
        if (step.Parts == 1) {
            EXPECT_EQ(written.size(), 1u);
        } else {
            EXPECT_GE(written.size(), step.Parts);
        }
        TempDir back;
        for (const std::string& path : written)
            fs::copy_file(path, back.Path(fs::path(path).filename()));
        const CliResult again =
            RunCli({{"iso", "convert", back.Path(fs::path(written.front()).filename()), "--to", "iso"}});
        ASSERT_EQ(again.Status, 0) << again.Err;
        EXPECT_TRUE(ReadFileBytes(back.Path("plain.iso")) == original);
    }
    // A form written before is not written over.
    const CliResult twice = RunCli({{"iso", "convert", Dir.Path("plain.iso"), "--to", "cso"}});
    EXPECT_EQ(twice.Status, 1);
    EXPECT_NE(twice.Err.find(Dir.Path("plain.cso") + " is there already; nothing converted"), std::string::npos)
        << twice.Err;
}

} // namespace
