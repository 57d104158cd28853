// Where a file's data lie in the image file, for sending them straight from
// the reader's descriptor: absolute offsets (past 2 and 4 GiB, and in a
// full-disc image), lengths that stop at the image's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "TestSupport.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"

using namespace xisotest;

namespace {

constexpr uint32_t GiBSector = (1u << 30) / Sector;

std::vector<uint8_t> ReadAt(int fd, uint64_t offset, uint64_t length)
{
    std::vector<uint8_t> bytes(length);
    ssize_t got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}

struct FileCase {
    const char* name;
    std::optional<uint32_t> sector;
    std::size_t bytes;      // written
    uint32_t recorded;      // recorded size
};

TEST(DataExtents, OffsetsPastTwoAndFourGiB)
{
    const FileCase files[] = {
        {"near.bin", std::nullopt, 5000, 5000},
        {"empty.bin", std::nullopt, 0, 0},
        {"two.bin", 2 * GiBSector + 3, 10000, 10000},        // past 2 GiB
        {"four.bin", 4 * GiBSector + 7, 10000, 10000},       // past 4 GiB: no 32-bit offset holds it
        {"six.bin", 6 * GiBSector + 1, 9000, 9000},
    };
    for (uint64_t base : {uint64_t{0}, FullDiscOffset}) {
        SCOPED_TRACE(base);
        Node root = Node::Dir("");
        std::vector<std::vector<uint8_t>> data;
        for (const FileCase& f : files) {
            data.push_back(PatternBytes(f.bytes, static_cast<uint32_t>(data.size() + 1)));
            Node node = Node::File(f.name, data.back());
            node.sector = f.sector;
            root.children.push_back(node);
        }
        // The last file runs past the image's end: 9000 recorded, 4000 there.
        root.children.back().size = 9000;
        data.back().resize(4000);
        ImageWriter writer(base);
        std::vector<Placed> placed = writer.Build(root);
        TempDir temp;
        ASSERT_TRUE(writer.Save(temp.Path("far.iso")));
        // The writer wrote all 9000 bytes of the last file; cut the image.
        ASSERT_EQ(::truncate(temp.Path("far.iso").c_str(), static_cast<off_t>(base + uint64_t{6 * GiBSector + 1} * Sector + 4000)), 0);

        LargeFileSeeksScope seeks(true);
        MessageRecorder messages;
        XisoImage image;
        ASSERT_TRUE(image.Open(temp.Path("far.iso")));
        EXPECT_EQ(image.ImageFileBytes(), base + uint64_t{6 * GiBSector + 1} * Sector + 4000);
        EXPECT_EQ(image.FileSystemBytes(), image.ImageFileBytes() - base);
        XisoEntryList listed;
        image.ListFiles(XisoImage::CurrentEntry, listed);
        ASSERT_EQ(listed.size(), std::size(files));
        for (std::size_t i = 0; i < std::size(files); ++i) {
            const FileCase& f = files[i];
            SCOPED_TRACE(f.name);
            auto entry = std::find_if(listed.begin(), listed.end(), [&](const XisoEntry& e) { return e.NameView() == f.name; });
            ASSERT_NE(entry, listed.end());
            auto where = std::find_if(placed.begin(), placed.end(), [&](const Placed& p) { return p.path == "/" + std::string(f.name); });
            XisoImage::DataExtent extent = image.FileData(*entry);
            EXPECT_EQ(extent.Offset, base + uint64_t{where->sector} * Sector);
            EXPECT_EQ(extent.Recorded, f.recorded);
            EXPECT_EQ(extent.Length, data[i].size());
            EXPECT_EQ(ReadAt(image.Descriptor(), extent.Offset, extent.Length), data[i]);

            // The open file: what is left after a first read, then counted
            // as sent; Read then has nothing more.
            ASSERT_TRUE(image.OpenFile(f.name));
            std::vector<uint8_t> chunk(1000);
            uint32_t got = image.Read(chunk.data(), 1000);
            EXPECT_EQ(got, std::min<std::size_t>(1000, data[i].size()));
            XisoImage::DataExtent rest = image.OpenFileData();
            EXPECT_EQ(rest.Offset, extent.Offset + got);
            EXPECT_EQ(rest.Length, extent.Length - got);
            EXPECT_EQ(ReadAt(image.Descriptor(), rest.Offset, rest.Length),
                      std::vector<uint8_t>(data[i].begin() + got, data[i].end()));
            EXPECT_EQ(image.AdvanceOpenFile(~uint64_t{0}), rest.Length);
            EXPECT_EQ(image.OpenFileData().Length, 0u);
            EXPECT_EQ(image.Read(chunk.data(), 1000), 0u);
            image.CloseFile();
            EXPECT_EQ(image.OpenFileData().Length, 0u);
        }
        EXPECT_TRUE(messages.Texts().empty());
        image.Close();
        EXPECT_EQ(image.Descriptor(), -1);
        EXPECT_EQ(image.ImageFileBytes(), 0u);
        EXPECT_EQ(image.FileData(listed.front()).Length, 0u);
    }
}

} // namespace
