// The reader keeps the tables of the directories in use and looks names up
// in an index: the answers and the messages are those of walking the table
// again for every lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"

using namespace xisotest;

namespace {

std::string ReadWhole(XisoImage& image, const std::string& name)
{
    if (!image.OpenFile(name))
        return "(not found)";
    std::string data;
    char buffer[8192];
    while (uint32_t n = image.Read(buffer, sizeof buffer))
        data.append(buffer, n);
    image.CloseFile();
    return data;
}

// Many entries, and names that repeat: the first of a name in tree order
// wins, files and directories each among their own, byte for byte.
TEST(KeptTables, FirstMatchAmongRepeatedNames)
{
    struct Case {
        const char* what;
        bool directoryFirst;
    } cases[] = {{"file first", false}, {"directory first", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Node root = Node::Dir("");
        for (int i = 0; i < 3000; ++i)
            root.children.push_back(Node::File("f" + std::to_string(i), std::to_string(i)));
        Node dir = Node::Dir("dup", {Node::File("inner", "inner")});
        if (c.directoryFirst)
            root.children.push_back(dir);
        root.children.push_back(Node::File("dup", "first"));
        root.children.push_back(Node::File("dup", "second"));
        root.children.push_back(Node::File("Dup", "cased"));
        root.children.push_back(Node::Dir("dup", {Node::File("inner", "second dir")}));
        if (!c.directoryFirst)
            root.children.push_back(dir);
        ImageWriter writer;
        writer.Build(root);
        TempDir temp;
        ASSERT_TRUE(writer.Save(temp.Path("dups.iso")));

        MessageRecorder messages;
        XisoImage image;
        ASSERT_TRUE(image.Open(temp.Path("dups.iso")));
        EXPECT_EQ(ReadWhole(image, "dup"), "first");
        EXPECT_EQ(ReadWhole(image, "Dup"), "cased");
        EXPECT_EQ(ReadWhole(image, "DUP"), "(not found)");
        EXPECT_EQ(ReadWhole(image, "f2999"), "2999");
        EXPECT_EQ(ReadWhole(image, "f3000"), "(not found)");
        EXPECT_EQ(ReadWhole(image, "inner"), "(not found)");
        ASSERT_TRUE(image.ChangeDirectory("/dup"));
        EXPECT_EQ(ReadWhole(image, "inner"), c.directoryFirst ? "inner" : "second dir");
        EXPECT_FALSE(image.ChangeDirectory("/Dup"));
        EXPECT_FALSE(image.ChangeDirectory("/f1"));
        EXPECT_TRUE(messages.Texts().empty());
    }
}

// More tables than the reader keeps at once: a walk of the whole image, and
// lookups in directories whose tables had to go, give the same answers.
TEST(KeptTables, MoreTablesThanAreKept)
{
    constexpr int dirs = 24, perDir = 1000;
    Node root = Node::Dir("");
    for (int d = 0; d < dirs; ++d) {
        Node dir = Node::Dir("dir" + std::to_string(d));
        for (int f = 0; f < perDir; ++f)
            dir.children.push_back(Node::File(std::string(190, 'n') + std::to_string(d * perDir + f),
                                              std::to_string(d) + "/" + std::to_string(f)));
        root.children.push_back(dir);
    }
    ImageWriter writer;
    writer.Build(root);
    TempDir temp;
    ASSERT_TRUE(writer.Save(temp.Path("many.iso")));

    XisoImage image;
    ASSERT_TRUE(image.Open(temp.Path("many.iso")));
    EXPECT_EQ(WalkImage(image).lines, ExpectedLines(root));
    for (int round = 0; round < 2; ++round) {
        for (int d = 0; d < dirs; ++d) {
            ASSERT_TRUE(image.ChangeDirectory("/dir" + std::to_string(d)));
            int f = (d * 37 + round) % perDir;
            EXPECT_EQ(ReadWhole(image, std::string(190, 'n') + std::to_string(d * perDir + f)),
                      std::to_string(d) + "/" + std::to_string(f));
        }
    }
}

// A table whose last entry is cut by the image's end, reached by a left or a
// right link from the first. Each lookup shows "Bad Read" when walking the
// table up to its answer would have read the cut entry, every time it is
// asked.
TEST(KeptTables, BadReadsAsAWalkUpToTheAnswer)
{
    const std::string cut("abcd\0\0\0\0", 8);
    struct Case {
        bool left;          // the cut entry is the first one's left subtree
        std::string lookup;
        int messages;       // per lookup
    } cases[] = {
        {false, "m", 0},  {false, cut, 1}, {false, "none", 1},
        {true, "m", 1},   {true, cut, 1},  {true, "none", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.left ? "left " : "right ") << c.lookup);
        ImageWriter writer;
        auto first = ImageWriter::Entry(c.left ? 4 : 0, c.left ? 0 : 4, 33, 1, 0x20, "m");
        std::vector<uint8_t> second = ImageWriter::Entry(0, 0, 33, 1, 0x20, "abcdefgh");
        second.resize(14 + 4);
        std::vector<uint8_t> table = first;   // 16 bytes: header, "m", padding
        table.insert(table.end(), second.begin(), second.end());
        writer.Put(33 * Sector, table);
        writer.PutDescriptor(33, 2048);
        TempDir temp;
        ASSERT_TRUE(writer.Save(temp.Path("cut.iso")));

        MessageRecorder messages;
        XisoImage image;
        ASSERT_TRUE(image.Open(temp.Path("cut.iso")));
        for (int time = 1; time <= 3; ++time) {
            bool found = image.OpenFile(c.lookup);
            image.CloseFile();
            EXPECT_EQ(found, c.lookup != "none");
            EXPECT_EQ(messages.Texts().size(), static_cast<std::size_t>(c.messages * time));
        }
        messages.Clear();
        EXPECT_FALSE(image.ChangeDirectory("/m"));
        XisoEntryList files;
        EXPECT_EQ(image.ListFiles(XisoImage::CurrentEntry, files).size(), 2u);
        EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Bad Read", "Bad Read"}));
    }
}

// Without 64-bit seeks, a table that runs on past 2 GiB: a lookup answered
// before the walk reaches the far entry succeeds and leaves the image open;
// a listing reaches it, shows "Couldn't seek" and closes the image.
TEST(KeptTables, SeekFailureAsAWalkUpToTheAnswer)
{
    constexpr uint32_t tableSector = 0x80000000u / Sector - 1;
    Node far = Node::File("far", std::vector<uint8_t>{});
    far.attributes = 0x10;
    far.sector = tableSector;
    far.size = 2 * Sector;
    ImageWriter writer;
    writer.Build(Node::Dir("", {far}));
    std::vector<uint8_t> table(2 * Sector, 0xFF);
    auto a = ImageWriter::Entry(0, Sector / 4, 33, 1, 0x20, "a");   // right: the entry at 2 GiB
    auto b = ImageWriter::Entry(0, 0, 33, 1, 0x20, "b");
    std::copy(a.begin(), a.end(), table.begin());
    std::copy(b.begin(), b.end(), table.begin() + Sector);
    writer.Put(uint64_t{tableSector} * Sector, table);
    TempDir temp;
    ASSERT_TRUE(writer.Save(temp.Path("straddle.iso")));

    LargeFileSeeksScope seeks(false);
    MessageRecorder messages;
    XisoImage image;
    ASSERT_TRUE(image.Open(temp.Path("straddle.iso")));
    ASSERT_TRUE(image.ChangeDirectory("/far"));
    for (int time = 0; time < 2; ++time) {
        EXPECT_TRUE(image.OpenFile("a"));
        image.CloseFile();
    }
    EXPECT_TRUE(image.IsOpen());
    EXPECT_TRUE(messages.Texts().empty());
    XisoEntryList files;
    EXPECT_EQ(Names(image.ListFiles(XisoImage::CurrentEntry, files)), std::vector<std::string>{"a"});
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Couldn't seek"});
    EXPECT_FALSE(image.IsOpen());
    EXPECT_FALSE(image.OpenFile("a"));
}

} // namespace
