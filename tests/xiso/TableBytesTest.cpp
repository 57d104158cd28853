#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "TestSupport.h"
#include "xiso/XisoTableBytes.h"

using namespace xisotest;

namespace {

// The root table's bytes of an image the writer laid out, and its descriptor.
struct Written {
    std::vector<uint8_t> descriptor;
    std::vector<uint8_t> table;
    uint32_t rootSector = 0;
};

Written Write(ImageWriter& writer, const Node& root)
{
    const std::vector<Placed> placed = writer.Build(root);
    const std::vector<uint8_t> image = writer.Bytes();
    Written w;
    w.rootSector = placed.front().sector;
    w.descriptor.assign(image.begin() + 0x10000, image.begin() + 0x10800);
    const uint64_t at = uint64_t{placed.front().sector} * Sector;
    w.table.assign(image.begin() + static_cast<std::ptrdiff_t>(at),
                   image.begin() + static_cast<std::ptrdiff_t>(at + placed.front().size));
    return w;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// Every file of a root of many entries is found from the table's bytes in
// any link shape, by its name in any case; folders and absent names are not.
TEST(TableBytes, FindsAFileByNameInEveryShape)
{
    std::vector<Node> children;
    for (int i = 0; i < 150; ++i)
        children.push_back(Node::File("file" + std::to_string(i) + ".dat", PatternBytes(10 + i, i)));
    children.push_back(Node::File("default.xbe", PatternBytes(5000, 1)));
    children.push_back(Node::Dir("DEFAULT.DIR"));
    for (Shape shape : {Shape::Balanced, Shape::LeftChain, Shape::RightChain}) {
        SCOPED_TRACE(static_cast<int>(shape));
        ImageWriter writer;
        writer.shape = shape;
        const Written w = Write(writer, Node::Dir("", children));
        const auto root = RootTableOfDescriptor(w.descriptor);
        ASSERT_TRUE(root);
        EXPECT_EQ(root->Sector, w.rootSector);
        EXPECT_EQ(root->Size, w.table.size());
        EXPECT_GT(w.table.size(), Sector) << "a table of several sectors";
        for (const char* name : {"default.xbe", "DEFAULT.XBE", "file149.dat", "FILE0.DAT"}) {
            const auto found = FindFileInTable(w.table, name);
            ASSERT_TRUE(found) << name;
            EXPECT_TRUE(SameName(found->NameView(), name));
        }
        EXPECT_EQ(FindFileInTable(w.table, "default.xbe")->FileSize, 5000u);
        EXPECT_FALSE(FindFileInTable(w.table, "DEFAULT.DIR")) << "a folder is no file";
        EXPECT_FALSE(FindFileInTable(w.table, "missing.xbe"));
    }
}

TEST(TableBytes, DamagedTablesEndTheLookup)
{
    // a.bin at 0 links right to b.bin at 64, which links right to itself.
    std::vector<uint8_t> table = ImageWriter::Entry(16, 0, 40, 100, 0x20, "a.bin");
    std::swap(table[0], table[2]);  // the link as a right one
    table.resize(64, 0xFF);
    const std::vector<uint8_t> b = ImageWriter::Entry(0, 16, 41, 10, 0x20, "b.bin");
    table.insert(table.end(), b.begin(), b.end());
    EXPECT_TRUE(FindFileInTable(table, "b.bin"));
    EXPECT_FALSE(FindFileInTable(table, "c.bin")) << "the cycle ends the walk";
    // b.bin cut by the bytes' end; a table of filler; a descriptor without its magic.
    EXPECT_FALSE(FindFileInTable(std::span(table).first(70), "b.bin"));
    EXPECT_FALSE(FindFileInTable(std::vector<uint8_t>(2048, 0xFF), "a.bin"));
    EXPECT_FALSE(RootTableOfDescriptor(std::vector<uint8_t>(2048, 0)));
}
