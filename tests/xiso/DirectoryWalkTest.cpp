#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "TestSupport.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"

using namespace xisotest;

namespace {

std::vector<Node> ManyFiles(std::size_t count)
{
    static const char* const stems[] = {"track", "Song_", "ALPHA", "zeta", "_box", "1"};
    std::vector<Node> files;
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%03zu.dat", stems[i % 6], i);
        files.push_back(Node::File(name, PatternBytes(i % 50, static_cast<uint32_t>(i))));
    }
    return files;
}

struct ShapeCase {
    Shape shape;
    std::size_t count;
};

class LinkShapes : public testing::TestWithParam<ShapeCase> {};

// Left-only chains, right-only chains and balanced trees, in one sector and
// across many: every entry is listed once, in tree order.
TEST_P(LinkShapes, EveryEntryListedOnceInTreeOrder)
{
    const ShapeCase& c = GetParam();
    Node root = Node::Dir("", ManyFiles(c.count));
    root.children.push_back(Node::Dir("sub", ManyFiles(c.count / 2 + 1)));
    ImageWriter writer;
    writer.shape = c.shape;
    writer.Build(root);
    TempDir temp;
    ASSERT_TRUE(writer.Save(temp.Path("shape.iso")));

    MessageRecorder messages;
    XisoImage image;
    ASSERT_TRUE(image.Open(temp.Path("shape.iso")));
    ImageWalk walk = WalkImage(image);
    EXPECT_EQ(walk.lines, ExpectedLines(root));
    for (const auto& [dir, names] : walk.files)
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), TreeOrderLess)) << dir;
    EXPECT_TRUE(messages.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Shapes, LinkShapes,
                         testing::Values(ShapeCase{Shape::Balanced, 1}, ShapeCase{Shape::Balanced, 7},
                                         ShapeCase{Shape::Balanced, 300}, ShapeCase{Shape::LeftChain, 2},
                                         ShapeCase{Shape::LeftChain, 4000}, ShapeCase{Shape::RightChain, 2},
                                         ShapeCase{Shape::RightChain, 4000}));

// Raw tables: descriptor, root table at sector 33 onwards.
struct RawImage {
    ImageWriter writer;
    std::vector<uint8_t> table;
    explicit RawImage(uint32_t sectors = 1) : table(sectors * Sector, 0xFF) {}
    void At(std::size_t offset, std::vector<uint8_t> entry)
    {
        std::copy(entry.begin(), entry.end(), table.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    std::string Save(TempDir& temp, uint32_t rootSize, const std::string& name, uint64_t length = 64 * Sector)
    {
        writer.Put(33 * Sector, table);
        writer.PutDescriptor(33, rootSize);
        writer.SetLength(length);
        std::string path = temp.Path(name);
        EXPECT_TRUE(writer.Save(path));
        return path;
    }
};

uint16_t Link(std::size_t offset) { return static_cast<uint16_t>(offset / 4); }

TEST(DirectoryWalk, LinkCyclesAndLinksIntoEntriesEndTheirBranch)
{
    RawImage raw;
    raw.At(0, ImageWriter::Entry(0, Link(16), 40, 1, 0x20, "a"));
    raw.At(16, ImageWriter::Entry(0, Link(32), 40, 1, 0x20, "b"));
    raw.At(32, ImageWriter::Entry(Link(16), Link(48), 40, 1, 0x20, "c"));   // back to b
    raw.At(48, ImageWriter::Entry(Link(52), Link(32), 40, 1, 0x20, "d"));   // into itself, back to c
    raw.At(64, ImageWriter::Entry(0, Link(4), 40, 1, 0x20, "e"));           // unreached
    TempDir temp;
    std::string path = raw.Save(temp, 80, "cycle.iso");

    MessageRecorder messages;
    XisoImage image;
    ASSERT_TRUE(image.Open(path));
    XisoEntryList files;
    EXPECT_EQ(Names(image.ListFiles(XisoImage::RootEntry, files)), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_FALSE(image.OpenFile("e"));
    EXPECT_FALSE(image.ChangeDirectory("/e"));
    EXPECT_TRUE(messages.Texts().empty());
}

// Every entry links somewhere in a table of 64 sectors: the walk still reads
// each entry at most once and ends.
TEST(DirectoryWalk, DenselyCrossLinkedTableEnds)
{
    constexpr std::size_t sectors = 64, perSector = Sector / 16, count = sectors * perSector;
    RawImage raw(sectors);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name{static_cast<char>('A' + i % 26), static_cast<char>('a' + i / 26 % 26)};
        uint16_t left = Link((i * 7 + 3) % count * 16);
        uint16_t right = Link((i * 13 + 5) % count * 16);
        raw.At(i * 16, ImageWriter::Entry(left, right, 40, 0, i % 3 ? 0x20 : 0x10, name));
    }
    TempDir temp;
    std::string path = raw.Save(temp, sectors * Sector, "dense.iso", 200 * Sector);

    XisoImage image;
    ASSERT_TRUE(image.Open(path));
    XisoEntryList files, dirs;
    image.ListFiles(XisoImage::RootEntry, files);
    image.ListSubdirectories(XisoImage::RootEntry, dirs);
    EXPECT_GT(files.size() + dirs.size(), 1u);
    EXPECT_LE(files.size() + dirs.size(), count);
    EXPECT_FALSE(image.ChangeDirectory("/missing"));
}

// Directories whose table is one already on the path above. The walk (as an
// upload would) sees them through the table sectors and does not enter them;
// ChangeDirectory itself follows names and stays bounded by the path.
TEST(DirectoryWalk, TablesOnThePathAreVisibleToCallers)
{
    auto dirEntryTo = [](std::string name, uint32_t sector, uint32_t size) {
        Node node = Node::File(std::move(name), std::vector<uint8_t>{});
        node.attributes = 0x10;
        node.sector = sector;
        node.size = size;
        return node;
    };
    Node root = Node::Dir("", {
        dirEntryTo("A", 33, 2048),                                           // the root again
        Node::Dir("B", {Node::File("b.txt", "b"), dirEntryTo("C", 34, 2048)}),  // B again
        Node::File("top.txt", "top"),
    });
    ImageWriter writer;
    std::vector<Placed> placed = writer.Build(root);
    ASSERT_EQ(placed[0].sector, 33u);
    ASSERT_EQ(placed[2].path, "/B");
    ASSERT_EQ(placed[2].sector, 34u);
    TempDir temp;
    ASSERT_TRUE(writer.Save(temp.Path("loops.iso")));

    MessageRecorder messages;
    XisoImage image;
    ASSERT_TRUE(image.Open(temp.Path("loops.iso")));
    ImageWalk walk = WalkImage(image);
    EXPECT_EQ(walk.loops, (std::vector<std::string>{"/A", "/B/C"}));
    EXPECT_TRUE(walk.failures.empty());

    EXPECT_TRUE(image.ChangeDirectory("/A/A/A/B/C/C"));
    EXPECT_EQ(image.CurrentTableSector(), 34u);
    EXPECT_TRUE(image.ChangeDirectory("/A/A"));
    EXPECT_EQ(image.CurrentTableSector(), image.RootTableSector());
    EXPECT_TRUE(messages.Texts().empty());
}

// Two directories of one name: the path leads to the first, which loops. A
// caller that checks only the entry it named would enter the root again.
TEST(DirectoryWalk, SameNameLoopIsCaughtAfterChangeDirectory)
{
    Node loop = Node::File("X", std::vector<uint8_t>{});
    loop.attributes = 0x10;
    loop.sector = 33;
    loop.size = 2048;
    Node root = Node::Dir("", {loop, Node::Dir("X", {Node::File("x.txt", "x")})});
    ImageWriter writer;
    writer.Build(root);
    TempDir temp;
    ASSERT_TRUE(writer.Save(temp.Path("twins.iso")));

    XisoImage image;
    ASSERT_TRUE(image.Open(temp.Path("twins.iso")));
    ImageWalk walk = WalkImage(image);
    EXPECT_EQ(walk.loops, (std::vector<std::string>{"/X", "/X"}));
}

struct BoundCase {
    uint32_t rootSize;
    bool decoyListed;
};

class TableBounds : public testing::TestWithParam<BoundCase> {};

// A link is followed only inside the table's size (in whole sectors).
TEST_P(TableBounds, LinkBeyondTheTableIsNotFollowed)
{
    RawImage raw(2);
    raw.At(0, ImageWriter::Entry(0, Link(2048), 40, 1, 0x20, "a"));
    raw.At(2048, ImageWriter::Entry(0, 0, 40, 1, 0x20, "decoy"));
    TempDir temp;
    std::string path = raw.Save(temp, GetParam().rootSize, "bounds.iso");
    XisoImage image;
    ASSERT_TRUE(image.Open(path));
    XisoEntryList files;
    std::vector<std::string> expected{"a"};
    if (GetParam().decoyListed)
        expected.push_back("decoy");
    EXPECT_EQ(Names(image.ListFiles(XisoImage::RootEntry, files)), expected);
}

INSTANTIATE_TEST_SUITE_P(RootSizes, TableBounds,
                         testing::Values(BoundCase{0, false}, BoundCase{20, false}, BoundCase{2048, false},
                                         BoundCase{2049, true}, BoundCase{4096, true}));

// Entries and files that point past the end of the image: a directory there
// is empty, a file there ends short (or at once), and nothing is shown.
TEST(DirectoryWalk, EntriesAndFilesPastTheImageEnd)
{
    auto raw = [](std::string name, uint8_t attributes, uint32_t sector, uint32_t size) {
        Node node = Node::File(std::move(name), std::vector<uint8_t>{});
        node.attributes = attributes;
        node.sector = sector;
        node.size = size;
        return node;
    };
    std::vector<uint8_t> tail = PatternBytes(3000, 9);
    Node last = Node::File("tail.bin", tail);
    last.sector = 60;
    last.size = 10000;   // 3000 bytes are there
    Node root = Node::Dir("", {
        raw("far", 0x10, 1000000, 2048),
        raw("gone.bin", 0x20, 5000, 10000),
        raw("huge.bin", 0x20, 40, 0xFFFFFFFF),
        last,
    });
    ImageWriter writer;
    writer.Build(root);
    TempDir temp;
    ASSERT_TRUE(writer.Save(temp.Path("cut.iso")));
    const uint64_t length = 60 * Sector + 3000;
    ASSERT_EQ(writer.Length(), length);

    MessageRecorder messages;
    XisoImage image;
    ASSERT_TRUE(image.Open(temp.Path("cut.iso")));
    ASSERT_TRUE(image.ChangeDirectory("/far"));
    XisoEntryList list;
    EXPECT_TRUE(image.ListFiles(XisoImage::CurrentEntry, list).empty());
    EXPECT_TRUE(image.ListSubdirectories(XisoImage::CurrentEntry, list).empty());
    EXPECT_FALSE(image.ChangeDirectory("/far/x"));

    struct FileCase {
        const char* name;
        uint64_t delivered;
    } files[] = {{"gone.bin", 0}, {"huge.bin", length - 40 * Sector}, {"tail.bin", 3000}};
    ASSERT_TRUE(image.ChangeDirectory("/"));
    std::vector<unsigned char> buffer(8192);
    for (const FileCase& f : files) {
        ASSERT_TRUE(image.OpenFile(f.name)) << f.name;
        uint64_t total = 0;
        while (uint32_t n = image.Read(buffer.data(), 8192))
            total += n;
        EXPECT_EQ(total, f.delivered) << f.name;
        EXPECT_EQ(image.Read(buffer.data(), 8192), 0u);
        image.CloseFile();
    }
    EXPECT_TRUE(messages.Texts().empty());
}

// An entry whose name is cut off by the end of the image: "Bad Read", and
// the entry comes with the bytes there are, the rest zero.
TEST(DirectoryWalk, NameCutByTheImageEndIsABadRead)
{
    ImageWriter writer;
    std::vector<uint8_t> entry = ImageWriter::Entry(0, 0, 40, 1, 0x20, "abcdefghij");
    entry.resize(14 + 4);
    writer.Put(33 * Sector, entry);
    writer.PutDescriptor(33, 24);
    TempDir temp;
    ASSERT_TRUE(writer.Save(temp.Path("cutname.iso")));

    MessageRecorder messages;
    XisoImage image;
    ASSERT_TRUE(image.Open(temp.Path("cutname.iso")));
    XisoEntryList files;
    image.ListFiles(XisoImage::RootEntry, files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.front().NameLength, 10u);
    EXPECT_EQ(files.front().NameView(), std::string("abcd\0\0\0\0\0\0", 10));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Bad Read"});
}

} // namespace
