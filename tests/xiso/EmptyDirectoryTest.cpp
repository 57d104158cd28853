#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestSupport.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"
#include "xiso/XisoWalk.h"

#include <functional>
#include <vector>

using namespace xisotest;

namespace {

// nested.iso's /Empty points to a table sector of 0xFF. Read literally, that
// is a directory with a 255-byte name of 0xFF bytes; it is no entry at all.
TEST(EmptyDirectory, FillerTableListsNothing)
{
    MessageRecorder messages;
    XisoImage image;
    ASSERT_TRUE(image.Open(FixturePath("nested.iso")));
    ASSERT_TRUE(image.ChangeDirectory("/Empty"));
    EXPECT_EQ(image.CurrentDirectory().FileSize, 2048u);

    XisoEntryList dirs, files;
    EXPECT_TRUE(image.ListSubdirectories(XisoImage::CurrentEntry, dirs).empty());
    EXPECT_TRUE(image.ListFiles(XisoImage::CurrentEntry, files).empty());
    EXPECT_FALSE(image.ChangeDirectory("/Empty/" + std::string(255, '\xFF')));

    // The raw entry is still there for whoever asks for it by offset.
    ASSERT_TRUE(image.ChangeDirectory("/Empty"));
    XisoEntry raw;
    ASSERT_TRUE(image.ReadEntry(XisoImage::CurrentEntry, raw));
    EXPECT_EQ(raw.LeftOffset, 0xFFFFu * 4);
    EXPECT_EQ(raw.Attributes, 0xFFu);
    EXPECT_EQ(raw.NameLength, 255u);
    EXPECT_EQ(raw.NameView(), std::string(255, '\xFF'));
    EXPECT_TRUE(messages.Texts().empty());
}

class EmptyDirsWritten : public testing::TestWithParam<EmptyDirs> {};

// Both ways of writing an empty directory: a sector of 0xFF, or sector 0 and
// size 0. Either is listed as a directory holding nothing.
TEST_P(EmptyDirsWritten, WalkShowsThemEmpty)
{
    Node root = Node::Dir("", {
        Node::Dir("Saves"),
        Node::Dir("Game", {Node::Dir("Empty"), Node::File("default.xbe", PatternBytes(3000, 1))}),
        Node::File("readme.txt", "hello"),
    });
    ImageWriter writer;
    writer.emptyDirs = GetParam();
    writer.Build(root);
    TempDir temp;
    ASSERT_TRUE(writer.Save(temp.Path("empty.iso")));

    MessageRecorder messages;
    XisoImage image;
    ASSERT_TRUE(image.Open(temp.Path("empty.iso")));
    ImageWalk walk = WalkImage(image);
    EXPECT_EQ(walk.lines, ExpectedLines(root));
    EXPECT_TRUE(walk.failures.empty());
    EXPECT_TRUE(walk.loops.empty());
    EXPECT_TRUE(messages.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Both, EmptyDirsWritten, testing::Values(EmptyDirs::FillerSector, EmptyDirs::SectorZero));

// Tables written by hand: descriptor, root table at sector 33.
std::string SaveRoot(TempDir& temp, std::vector<uint8_t> table, uint32_t rootSize, const std::string& name)
{
    ImageWriter writer;
    writer.PutFiller(33);
    writer.Put(33 * Sector, std::move(table));
    writer.PutDescriptor(33, rootSize);
    writer.SetLength(64 * Sector);
    std::string path = temp.Path(name);
    EXPECT_TRUE(writer.Save(path));
    return path;
}

TEST(EmptyDirectory, FirstEntryWithFillerLinksListsNothing)
{
    TempDir temp;
    // A stale entry under filler links: both links 0xFFFF, the rest plausible.
    std::string path = SaveRoot(temp, ImageWriter::Entry(0xFFFF, 0xFFFF, 40, 10, 0x20, "stale.bin"), 2048, "stale.iso");
    XisoImage image;
    ASSERT_TRUE(image.Open(path));
    XisoEntryList files, dirs;
    EXPECT_TRUE(image.ListFiles(XisoImage::RootEntry, files).empty());
    EXPECT_TRUE(image.ListSubdirectories(XisoImage::RootEntry, dirs).empty());
    EXPECT_FALSE(image.OpenFile("stale.bin"));
}

TEST(EmptyDirectory, LinkOntoFillerEndsThatBranchOnly)
{
    TempDir temp;
    std::vector<uint8_t> table(Sector, 0xFF);
    auto put = [&](std::size_t at, std::vector<uint8_t> entry) { std::copy(entry.begin(), entry.end(), table.begin() + at); };
    put(0, ImageWriter::Entry(512 / 4, 16 / 4, 40, 1, 0x20, "b"));   // left lands on filler
    put(16, ImageWriter::Entry(0, 1024 / 4, 40, 1, 0x20, "c"));      // right lands on filler
    std::string path = SaveRoot(temp, table, 32, "filler.iso");

    MessageRecorder messages;
    XisoImage image;
    ASSERT_TRUE(image.Open(path));
    XisoEntryList files, dirs;
    EXPECT_EQ(Names(image.ListFiles(XisoImage::RootEntry, files)), (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(image.ListSubdirectories(XisoImage::RootEntry, dirs).empty());
    EXPECT_TRUE(messages.Texts().empty());
}

// A root that holds nothing readable is a fact of the image, apart from an
// empty root as the format writes it (a table of 0xFF filler). A writer that
// died leaves a table of zeros, which read literally is one entry with no
// name, no links and no data.
TEST(EmptyRoot, WrittenEmptyIsSoundNothingReadableIsAProblem)
{
    using Kind = XisoWalkProblemKind;
    const std::vector<uint8_t> zeros(Sector, 0);
    std::vector<uint8_t> nameless = ImageWriter::Entry(0, 16 / 4, 0, 0, 0, "");
    nameless.resize(16, 0xFF);
    std::vector<uint8_t> namelessThenFile = nameless;
    const std::vector<uint8_t> file = ImageWriter::Entry(0, 0, 40, 1, 0x20, "a.txt");
    namelessThenFile.insert(namelessThenFile.end(), file.begin(), file.end());
    const std::vector<uint8_t> stale = ImageWriter::Entry(0xFFFF, 0xFFFF, 40, 10, 0x20, "stale.bin");

    struct Row {
        const char* story;
        std::function<std::string(TempDir&)> image;
        bool holdsNoEntry;
        std::vector<Kind> problems;   // of a whole walk, in order
    };
    const Row rows[] = {
        {"an empty root as the tools write it",
         [](TempDir& t) {
             ImageWriter writer;
             writer.Build(Node::Dir("", {}));
             EXPECT_TRUE(writer.Save(t.Path("empty.iso")));
             return t.Path("empty.iso");
         },
         false, {}},
        {"a filler root declared of size 0", [](TempDir& t) { return SaveRoot(t, {}, 0, "filler0.iso"); }, false, {}},
        {"a stale entry under filler links", [&](TempDir& t) { return SaveRoot(t, stale, 2048, "stale.iso"); }, false, {}},
        {"a root table of zeros", [&](TempDir& t) { return SaveRoot(t, zeros, 2048, "zeros.iso"); }, true,
         {Kind::RootUnreadable}},
        {"a root table of zeros declared of size 0", [&](TempDir& t) { return SaveRoot(t, zeros, 0, "zeros0.iso"); },
         true, {Kind::RootUnreadable}},
        {"only names that name nothing",
         [](TempDir& t) {
             ImageWriter writer;
             writer.Build(Node::Dir("", {Node::File("..", "x"), Node::Dir("a/b", {Node::File("in.txt", "in")})}));
             EXPECT_TRUE(writer.Save(t.Path("unusable.iso")));
             return t.Path("unusable.iso");
         },
         true, {Kind::RootUnreadable, Kind::UnsafeName, Kind::UnsafeName}},
        {"a nameless entry that links to a file",
         [&](TempDir& t) { return SaveRoot(t, namelessThenFile, 2048, "nameless.iso"); }, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.story);
        TempDir temp;
        const std::string path = row.image(temp);
        MessageRecorder messages;
        XisoImage image;
        ASSERT_TRUE(image.Open(path));
        EXPECT_EQ(image.RootHoldsNoEntry(), row.holdsNoEntry);
        std::vector<Kind> problems;
        for (const XisoWalkProblem& problem : WalkImage(image).problems)
            problems.push_back(problem.Kind);
        EXPECT_EQ(problems, row.problems);
        EXPECT_EQ(image.RootHoldsNoEntry(), row.holdsNoEntry) << "the walk changed the answer";
        EXPECT_TRUE(messages.Texts().empty()) << "the answer is a fact, no message";
    }
    XisoImage closed;
    EXPECT_FALSE(closed.RootHoldsNoEntry());
}

} // namespace
