// The compact listings (XisoListing, what the walk holds) give the entries,
// the order and the messages of the full ones (XisoEntryList), also where a
// table is cut or cannot be reached.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "TestSupport.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"

using namespace xisotest;

namespace {

using Listed = std::tuple<std::string, uint32_t, uint32_t, uint32_t>;   // name, sector, size, attributes

Listed Fields(const XisoEntry& entry)
{
    return {std::string(entry.NameView()), entry.StartSector, entry.FileSize, entry.Attributes};
}

Listed Fields(const XisoListedEntry& entry)
{
    return {entry.Name, entry.StartSector, entry.FileSize, entry.Attributes};
}

// What listing a directory as the walk does (subdirectories, then files)
// gives in one form of the listings.
struct Listing {
    std::vector<Listed> subdirectories;
    std::vector<Listed> files;
    std::vector<std::string> messages;
    bool openAfter = false;
    bool operator==(const Listing&) const = default;
};

template <class List>
Listing ListAs(const std::string& imagePath, const std::string& directory)
{
    Listing result;
    MessageRecorder messages;
    XisoImage image;
    if (!image.Open(imagePath))
        return result;
    image.ChangeDirectory(directory);
    List subdirectories, files;
    image.ListSubdirectories(XisoImage::CurrentEntry, subdirectories);
    image.ListFiles(XisoImage::CurrentEntry, files);
    for (const auto& entry : subdirectories)
        result.subdirectories.push_back(Fields(entry));
    for (const auto& entry : files)
        result.files.push_back(Fields(entry));
    result.messages = messages.Texts();
    result.openAfter = image.IsOpen();
    return result;
}

// A table whose second entry (a right link of the first) is cut by the
// image's end inside its name, which holds NUL bytes: "Bad Read"s.
void CutTable(ImageWriter& writer)
{
    std::vector<uint8_t> table = ImageWriter::Entry(0, 4, 33, 1, 0x20, "m");
    std::vector<uint8_t> second = ImageWriter::Entry(0, 0, 33, 1, 0x20, std::string("ab\0\0cdefgh", 10));
    second.resize(14 + 6);
    table.insert(table.end(), second.begin(), second.end());
    writer.Put(33 * Sector, table);
    writer.PutDescriptor(33, 2048);
}

// Without 64-bit seeks, the table of /far runs on past 2 GiB: its listing
// shows "Couldn't seek" and closes the image.
void TableAcross2GiB(ImageWriter& writer)
{
    constexpr uint32_t tableSector = 0x80000000u / Sector - 1;
    Node far = Node::File("far", std::vector<uint8_t>{});
    far.attributes = 0x10;
    far.sector = tableSector;
    far.size = 2 * Sector;
    writer.Build(Node::Dir("", {far}));
    std::vector<uint8_t> table(2 * Sector, 0xFF);
    auto a = ImageWriter::Entry(0, Sector / 4, 33, 1, 0x10, "a");
    auto b = ImageWriter::Entry(0, 0, 33, 1, 0x20, "b");
    std::copy(a.begin(), a.end(), table.begin());
    std::copy(b.begin(), b.end(), table.begin() + Sector);
    writer.Put(uint64_t{tableSector} * Sector, table);
}

// Repeated names, an unnamed file and directory, attributes beyond the
// directory bit, and a folder as large as a table holds.
void OddAndLarge(ImageWriter& writer)
{
    Node big = Node::Dir("big");
    for (int i = 0; i < 16000; ++i)
        big.children.push_back(Node::File({static_cast<char>(0x21 + i / 90), static_cast<char>(0x21 + i % 90)},
                                          std::to_string(i % 7)));
    Node hidden = Node::File("hidden", "h");
    hidden.attributes = 0x23;
    Node system = Node::Dir("system", {Node::File("x", "x")});
    system.attributes = 0x16;
    writer.Build(Node::Dir("", {Node::File("dup", "1"), Node::File("dup", "2"), Node::Dir("dup"), Node::File("", "e"),
                                Node::Dir(""), hidden, system, big}));
}

TEST(CompactListing, SameEntriesOrderAndMessagesAsFullListings)
{
    struct Case {
        const char* what;
        std::function<void(ImageWriter&)> make;   // or a fixture
        const char* fixture;
        bool largeSeeks;
        std::vector<const char*> directories;
        std::size_t expectedMessages;
    } cases[] = {
        {"nested fixture", nullptr, "nested.iso", true, {"/", "/A", "/A/B"}, 0},
        {"wide fixture", nullptr, "wide.iso", true, {"/", "/media"}, 0},
        {"long names", nullptr, "longname.iso", true, {"/"}, 0},
        {"cut table", CutTable, nullptr, true, {"/"}, 2},
        {"table across 2 GiB", TableAcross2GiB, nullptr, false, {"/far"}, 1},
        {"odd and large", OddAndLarge, nullptr, true, {"/", "/big", "/system"}, 0},
    };
    for (const Case& c : cases) {
        TempDir temp;
        std::string path = c.fixture ? FixturePath(c.fixture) : temp.Path("image.iso");
        if (c.make) {
            ImageWriter writer;
            c.make(writer);
            ASSERT_TRUE(writer.Save(path));
        }
        LargeFileSeeksScope seeks(c.largeSeeks);
        for (const char* directory : c.directories) {
            SCOPED_TRACE(std::string(c.what) + " " + directory);
            Listing full = ListAs<XisoEntryList>(path, directory);
            EXPECT_FALSE(full.subdirectories.empty() && full.files.empty());
            EXPECT_EQ(full.messages.size(), c.expectedMessages);
            EXPECT_EQ(ListAs<XisoListing>(path, directory), full);
        }
    }
}

} // namespace
