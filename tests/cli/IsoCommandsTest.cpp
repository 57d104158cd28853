// iso ls, iso extract and iso check of the real program, over every fixture
// image and over images of the tests' own writer that no tool makes.

#include "CliProcess.h"
#include "ImageUploadSupport.h"  // tests/ftp_image: FolderManifest, fixtures
#include "ImageWriter.h"         // tests/xiso
#include "Sha256.h"              // tests/xiso
#include "tests/harness/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

using xisotest::ManifestLine;
using xisotest::Node;

// Each of these has a manifest that says what listing and extracting must give.
const char* const GoodFixtures[] = {"flat", "nested", "wide", "longname"};
// These exist as files but must be rejected as images, unlike a path that cannot be opened at all.
const char* const BadFixtures[] = {"short", "badmagic", "tiny"};

// The manifest lines directly inside folder ("/" or "/A").
std::vector<ManifestLine> Children(const std::vector<ManifestLine>& manifest, const std::string& folder)
{
    // The prefix ends in a slash, so /AB/x is not taken for a child of /A. A second slash after
    // the prefix marks a deeper entry: /A/B/x is left out for /A, while /A/B is kept.
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    std::vector<ManifestLine> children;
    for (const ManifestLine& line : manifest)
        if (line.path.rfind(prefix, 0) == 0 && line.path.find('/', prefix.size()) == std::string::npos)
            children.push_back(line);
    return children;
}

// A directory entry pointing at a table of our choosing.
Node DirectoryEntryTo(std::string name, uint32_t sector, uint32_t size = 2048)
{
    // Built as an empty file so that it brings no children of its own; the attribute then turns it
    // into a directory, and the sector and size say where its table is supposed to be.
    Node node = Node::File(std::move(name), std::vector<uint8_t>{});
    node.attributes = 0x10;
    node.sector = sector;
    node.size = size;
    return node;
}

// A folder's line has size 0 and a dash where a file has its hash.
ManifestLine Dir(const std::string& path) { return {'d', path, 0, "-"}; }
ManifestLine File(const std::string& path, const std::string& content)
{
    return {'f', path, content.size(), xisotest::Sha256Hex(content.data(), content.size())};
}

int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    // Steps on by one character, so matches may overlap.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(IsoCommands, EveryFixtureListsExtractsAndChecksAsItsManifestSays)
{
    for (const char* name : GoodFixtures) {
        SCOPED_TRACE(name);
        const std::string image = imagetest::FixtureImage(name);
        const std::vector<ManifestLine> manifest = imagetest::FixtureManifest(name);
        // An empty manifest would let the comparisons below pass with little or nothing checked.
        ASSERT_FALSE(manifest.empty());

        // ls --json of every folder: the manifest's children, names, sizes and types.
        std::vector<std::string> folders{"/"};
        // The manifest lists folders at every depth, so each nested one gets its own ls without
        // any recursion here.
        for (const ManifestLine& line : manifest)
            if (line.type == 'd')
                folders.push_back(line.path);
        for (const std::string& folder : folders) {
            // The inner braces are the argument list; folder, environment and input stay empty.
            CliResult listed = RunCli({{"iso", "ls", image, folder, "--json"}});
            ASSERT_EQ(listed.Status, 0) << folder << listed.Err;
            std::vector<ManifestLine> seen;
            for (const auto& entry : nlohmann::json::parse(listed.Out)) {
                const bool dir = entry["type"] == "dir";
                // The listing gives bare names, so the full path is rebuilt to match the manifest:
                // folder /A and name b.txt give /A/b.txt. It carries no hash, so that field stays
                // empty.
                seen.push_back({dir ? 'd' : 'f', (folder == "/" ? "/" : folder + "/") + entry["name"].get<std::string>(),
                                entry["size"].get<uint64_t>(), ""});
            }
            std::vector<ManifestLine> expected = Children(manifest, folder);
            // With the hashes cleared, the comparison is left with type, path and size.
            for (ManifestLine& line : expected)
                line.sha256.clear();
            // Only the listed entries are sorted, so the comparison relies on the manifest already
            // being in path order.
            std::sort(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.path < b.path; });
            EXPECT_EQ(seen, expected) << folder;
        }

        // extract: byte for byte the manifest, empty folders included.
        TempFolder target("quaylift-cli-extract");
        CliResult extracted = RunCli({{"iso", "extract", image, target / "out"}});
        EXPECT_EQ(extracted.Status, 0) << extracted.Err;
        // The extracted tree is hashed again from disk, so wrong content fails as well as a wrong
        // name or size.
        EXPECT_EQ(imagetest::FolderManifest(target / "out"), manifest);

        CliResult checked = RunCli({{"iso", "check", image}});
        EXPECT_EQ(checked.Status, 0) << checked.Out << checked.Err;
        EXPECT_NE(checked.Out.find(": sound, "), std::string::npos) << checked.Out;
    }
}

TEST(IsoCommands, NotAnImageIsRefusedByEveryCommand)
{
    TempFolder folder("quaylift-cli-bad");
    WriteTextFile(folder / "text.iso", "just some text");
    // missing.iso is never created: it covers the path that fails on opening, while text.iso opens
    // but holds no image.
    std::vector<std::string> images{folder / "text.iso", folder / "missing.iso"};
    for (const char* name : BadFixtures)
        images.push_back(imagetest::FixtureImage(name));
    for (const std::string& image : images) {
        SCOPED_TRACE(image);
        const std::vector<std::vector<std::string>> commands = {
            {"iso", "ls", image}, {"iso", "check", image}, {"iso", "extract", image, folder / "out"}};
        for (const auto& args : commands) {
            CliResult result = RunCli({args});
            EXPECT_EQ(result.Status, 1) << args[1];
            EXPECT_EQ(result.Out.find("sound"), std::string::npos);
            // The two kinds of failure have different messages. The kind is told from the path, so
            // no other image here may have "missing" in its path.
            const bool missing = image.find("missing") != std::string::npos;
            EXPECT_NE(result.Err.find(missing ? "Couldn't open file" : "Not a valid xbox iso"), std::string::npos)
                << result.Err;
        }
        EXPECT_FALSE(PathExists(folder / "out/default.xbe"));
    }
}

// A cycle, a repeated table, unsafe names and a file whose data runs past
// the image's end: extract writes only what is sound and nothing outside DIR,
// check names every problem.
TEST(IsoCommands, HostileImageWritesNothingOutsideTheTargetAndEveryProblemIsNamed)
{
    // The length is given because the string would otherwise end at its zero byte: 3 characters,
    // the zero and 4 more make 8.
    const std::string nul("nul\0byte", 8);
    // Only B with b.txt and ok.txt are expected to come out. The other names hold a slash, a
    // backslash, a zero byte or are "..", and some of them would lead out of the target if joined
    // to its path.
    Node root = Node::Dir("", {
        DirectoryEntryTo("Loop", 33),  // the root's own table
        Node::Dir("B", {Node::File("b.txt", "b")}),
        Node::File("ok.txt", "fine"),
        Node::File("..", "dot dot"),
        Node::File("up/../../x", "slash"),
        Node::File("back\\slash", "backslash"),
        Node::File(nul, "nul"),
        Node::Dir("..", {Node::File("escaped.txt", "out of the target")}),
        Node::Dir("a/b", {Node::File("deep.txt", "x")}),
    });
    // Sector and size are set by hand after the node is made, so the entry no longer describes its
    // own four bytes. At 2048 bytes a sector, sector 5000 starts at byte 10,240,000.
    Node past = Node::File("past.bin", "tail");
    past.sector = 5000;
    past.size = 100000;  // far beyond the image's end
    root.children.push_back(past);

    TempFolder folder("quaylift-cli-hostile");
    xisotest::ImageWriter writer;
    writer.Build(root);
    const std::string image = folder / "hostile.iso";
    ASSERT_TRUE(writer.Save(image));
    // The target is one level below parent and the manifest is taken of parent, so a file that
    // climbs one step out of the target shows up as an extra line.
    MakeFolders(folder / "parent");

    CliResult extracted = RunCli({{"iso", "extract", image, folder / "parent/out"}});
    EXPECT_EQ(extracted.Status, 1);
    // past.bin is absent from this list, so not even an empty or partial file may be left for it.
    EXPECT_EQ(imagetest::FolderManifest(folder / "parent"), (std::vector<ManifestLine>{
                                                                Dir("/out"),
                                                                Dir("/out/B"),
                                                                File("/out/B/b.txt", "b"),
                                                                File("/out/ok.txt", "fine"),
                                                            }));
    // These two look one level above parent, where the manifest does not reach.
    EXPECT_FALSE(PathExists(folder / "escaped.txt"));
    EXPECT_FALSE(PathExists(folder / "x"));

    CliResult checked = RunCli({{"iso", "check", image}});
    EXPECT_EQ(checked.Status, 1);
    EXPECT_NE(checked.Out.find("/Loop: "), std::string::npos) << checked.Out;
    EXPECT_NE(checked.Out.find("/past.bin: "), std::string::npos) << checked.Out;
    // In the C++ literal the backslash is doubled; the program prints the name with a single one.
    EXPECT_NE(checked.Out.find("/back\\slash: "), std::string::npos) << checked.Out;
    EXPECT_NE(checked.Out.find("/up/../../x: "), std::string::npos) << checked.Out;
    // The zero byte must be printed as the four characters \x00, so it neither cuts the line nor
    // reaches the output raw.
    EXPECT_NE(checked.Out.find("/nul\\x00byte: "), std::string::npos) << checked.Out;
    EXPECT_GE(Count(checked.Out, "\n"), 8) << checked.Out;  // 7 problems and the summary at least
    EXPECT_NE(checked.Out.find("hostile.iso: "), std::string::npos);
}

// What the target holds already cannot lead the extract elsewhere: a link
// named like a folder or a file of the image is not followed.
TEST(IsoCommands, LinksInTheTargetAreNotFollowed)
{
    TempFolder folder("quaylift-cli-links");
    Node root = Node::Dir("", {Node::Dir("A", {Node::File("a.txt", "into A")}), Node::File("f.txt", "f")});
    xisotest::ImageWriter writer;
    writer.Build(root);
    const std::string image = folder / "links.iso";
    ASSERT_TRUE(writer.Save(image));
    MakeFolders(folder / "outside");
    MakeFolders(folder / "out");
    // The link leads to a real folder, so an extract that followed it would put a.txt into
    // outside.
    ASSERT_EQ(::symlink((folder / "outside").c_str(), (folder / "out/A").c_str()), 0);
    // This link's destination does not exist yet. Opening it for writing in the usual way would
    // create the file in outside, so the check for an empty folder covers both links.
    ASSERT_EQ(::symlink((folder / "outside/f.txt").c_str(), (folder / "out/f.txt").c_str()), 0);

    CliResult extracted = RunCli({{"iso", "extract", image, folder / "out"}});
    EXPECT_EQ(extracted.Status, 1);
    EXPECT_TRUE(std::filesystem::is_empty(folder / "outside"));
    // Each link has to be reported under its path in the image, and the first failure must not
    // keep the second from being tried.
    EXPECT_NE(extracted.Err.find("/A: cannot create folder"), std::string::npos) << extracted.Err;
    EXPECT_NE(extracted.Err.find("/f.txt: cannot create file"), std::string::npos) << extracted.Err;
}

TEST(IsoCommands, FullDiscImageAndNamesThatAreNotUtf8)
{
    TempFolder folder("quaylift-cli-full");
    // 5000 bytes fill two sectors of 2048 and part of a third, so the content is longer than one
    // sector.
    Node root = Node::Dir("", {Node::File("default.xbe", std::string(5000, 'x')),
                               Node::File("caf\xE9.txt", "latin-1 name"),
                               Node::Dir("media", {Node::File("intro.wmv", "movie")})});
    // The writer places the image at this offset, so all three commands have to find it there.
    xisotest::ImageWriter writer(xisotest::FullDiscOffset);
    writer.Build(root);
    const std::string image = folder / "full.iso";
    ASSERT_TRUE(writer.Save(image));

    CliResult listed = RunCli({{"iso", "ls", "--json", image}});
    ASSERT_EQ(listed.Status, 0) << listed.Err;
    nlohmann::json list = nlohmann::json::parse(listed.Out);  // valid UTF-8 throughout
    std::vector<std::string> names;
    // The default of false is used when an entry has no name_escaped key.
    for (const auto& entry : list)
        names.push_back(entry["name"].get<std::string>() + (entry.value("name_escaped", false) ? " (escaped)" : ""));
    // The names are not sorted first, so the order is checked too: the folder comes before the
    // files. The byte E9 alone is not valid UTF-8 and is therefore listed as the text \xE9 and
    // flagged.
    EXPECT_EQ(names, (std::vector<std::string>{"media", "caf\\xE9.txt (escaped)", "default.xbe"}));

    CliResult extracted = RunCli({{"iso", "extract", image, folder / "out"}});
    EXPECT_EQ(extracted.Status, 0) << extracted.Err;
    // On disk the name keeps its raw byte; the escaped form belongs to the listing only.
    EXPECT_EQ(ReadWholeFile(folder / "out/caf\xE9.txt"), "latin-1 name");
    EXPECT_EQ(ReadWholeFile(folder / "out/media/intro.wmv"), "movie");
    EXPECT_EQ(FileSize(folder / "out/default.xbe"), 5000);
    EXPECT_EQ(RunCli({{"iso", "check", image}}).Status, 0);
}

} // namespace
