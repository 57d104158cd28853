// Crafted images the tools never make: unsafe names, directories that loop
// back or share a table, data past what the reader may seek to. None of them
// may reach a remote path it should not, recurse without end, or stop the
// upload of what is sound.

#include "ImageUploadSupport.h"

#include "ImageWriter.h"   // tests/xiso
#include "Sha256.h"        // tests/xiso
#include "TestSupport.h"   // tests/xiso
#include "platform/inet/InternetTimeouts.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"
#include "tests/harness/TestTimeouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

using imagetest::UploadClient;
using xisotest::ManifestLine;
using xisotest::Node;

const std::string UnsafeFile = "Skipped a file with an unsafe name in ";
const std::string UnsafeFolder = "Skipped a folder with an unsafe name in ";
const std::string LoopFolder = "Skipped a folder that loops back to a folder above it in ";
const std::string RepeatFolder = "Skipped a folder that repeats another folder of the image in ";

// A directory entry pointing at a table of our choosing.
Node DirectoryEntryTo(std::string name, uint32_t sector, uint32_t size = 2048)
{
    Node node = Node::File(std::move(name), std::vector<uint8_t>{});
    node.attributes = 0x10;
    node.sector = sector;
    node.size = size;
    return node;
}

ManifestLine Dir(const std::string& path) { return {'d', path, 0, "-"}; }
ManifestLine File(const std::string& path, const std::string& content)
{
    return {'f', path, content.size(), xisotest::Sha256Hex(content.data(), content.size())};
}

class HostileImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeFolders(Server.Root() + "/Games");
        Client = std::make_unique<UploadClient>(Server);
        ASSERT_TRUE(Client->Connect());
    }

    // Writes the image and uploads it as Games/game.
    uint64_t Upload(xisotest::ImageWriter& writer)
    {
        std::string path = Local / "hostile.iso";
        if (!writer.Save(path))
            throw std::runtime_error("cannot write the image");
        return Client->Ftp->UploadImage(Game(), path, Listener);
    }
    uint64_t Upload(const Node& root)
    {
        xisotest::ImageWriter writer;
        writer.Build(root);
        return Upload(writer);
    }

    std::string Game() const { return Server.RemotePath("Games/game"); }
    std::vector<ManifestLine> Uploaded() const { return imagetest::FolderManifest(Server.Root() + "/Games/game"); }
    std::vector<std::string> Sorted(std::vector<std::string> texts) const
    {
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    // What was skipped goes to the listener; only the reader shows message
    // boxes of its own.
    void TearDown() override
    {
        EXPECT_EQ(Messages.Texts(), ReaderMessages);
    }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    xisotest::LargeFileSeeksScope Seeks{true};
    TempFolder Local{"quaylift-hostile"};
    MessageRecorder Messages;
    std::vector<std::string> ReaderMessages;
    StandInConsole Server;
    std::unique_ptr<UploadClient> Client;
    RecordingTransferListener Listener;
};

// No unsafe name becomes part of a remote path or a command; each is
// skipped with a message naming the image directory it was found in.
TEST_F(HostileImages, UnsafeNamesAreSkipped)
{
    const std::string nul("nul\0byte", 8);
    Node root = Node::Dir("", {
        Node::File("ok.txt", "fine"),
        Node::File(".", "dot"),
        Node::File("..", "dot dot"),
        Node::File("up/../../x", "slash"),
        Node::File("back\\slash", "backslash"),
        Node::File(nul, "nul"),
        Node::File("cr\rname", "cr"),
        Node::File("lf\nname", "lf"),
        Node::Dir("..", {Node::File("escaped.txt", "out of the game folder")}),
        Node::Dir(".", {Node::File("same.txt", "into the game folder")}),
        Node::Dir("", {Node::File("noname.txt", "x")}),
        Node::Dir("a/b", {Node::File("deep.txt", "x")}),
        Node::Dir("STOR evil\r\n", {}),
        Node::Dir("Good", {
            Node::File("g.txt", "good"),
            Node::File("..", "again"),
            Node::Dir("\\", {}),
        }),
    });
    EXPECT_EQ(Upload(root), 8u);
    EXPECT_EQ(Uploaded(), (std::vector<ManifestLine>{
                              Dir("/Good"),
                              File("/Good/g.txt", "good"),
                              File("/ok.txt", "fine"),
                          }));
    // Nothing outside the game folder either.
    EXPECT_EQ(imagetest::FolderManifest(Server.Root()).size(), 5u);

    std::vector<std::string> expected;
    for (int i = 0; i < 7; ++i)
        expected.push_back(UnsafeFile + "/");
    for (int i = 0; i < 5; ++i)
        expected.push_back(UnsafeFolder + "/");
    expected.push_back(UnsafeFile + "/Good");
    expected.push_back(UnsafeFolder + "/Good");
    EXPECT_EQ(Sorted(Listener.Messages()), Sorted(expected));
    EXPECT_EQ(Listener.Names(), (std::vector<std::string>{"g.txt", "ok.txt"}));

    for (const std::string& line : Server.Commands()) {
        EXPECT_EQ(line.find(".."), std::string::npos) << line;
        EXPECT_EQ(line.find('\\'), std::string::npos) << line;
        EXPECT_EQ(line.find("evil"), std::string::npos) << line;
    }
}

// A directory whose table is the root's, and one whose table is its
// parent's: neither is entered again, the rest arrives whole.
TEST_F(HostileImages, DirectoriesLoopingBackAreNotEntered)
{
    Node root = Node::Dir("", {
        DirectoryEntryTo("A", 33),                                                  // the root again
        Node::Dir("B", {Node::File("b.txt", "b"), DirectoryEntryTo("C", 34)}),      // B again
        Node::File("top.txt", "top"),
    });
    xisotest::ImageWriter writer;
    std::vector<xisotest::Placed> placed = writer.Build(root);
    ASSERT_EQ(placed[0].sector, 33u);
    ASSERT_EQ(placed[2].path, "/B");
    ASSERT_EQ(placed[2].sector, 34u);

    EXPECT_EQ(Upload(writer), 4u);
    EXPECT_EQ(Uploaded(), (std::vector<ManifestLine>{
                              Dir("/B"),
                              File("/B/b.txt", "b"),
                              File("/top.txt", "top"),
                          }));
    EXPECT_EQ(Listener.Messages(), (std::vector<std::string>{LoopFolder + "/", LoopFolder + "/B"}));
}

// Two directories of one name: the path leads to the first, which loops;
// looking at where the path led (not only at the entry) catches it.
TEST_F(HostileImages, SameNameLoopIsCaughtWhereThePathLeads)
{
    Node root = Node::Dir("", {DirectoryEntryTo("X", 33), Node::Dir("X", {Node::File("x.txt", "x")}),
                               Node::File("top.txt", "top")});
    EXPECT_EQ(Upload(root), 3u);
    EXPECT_EQ(Uploaded(), (std::vector<ManifestLine>{File("/top.txt", "top")}));
    EXPECT_EQ(Listener.Messages(), (std::vector<std::string>{LoopFolder + "/", LoopFolder + "/"}));
}

// Directories sharing one table: uploaded once. A chain of levels that each
// hold two entries for the next level's table would otherwise cost 2^levels
// folders, or 2^levels visits of the tables: with 40 levels such an upload
// never ends (and the test's time-out ends it).
TEST_F(HostileImages, SharedTablesAreUploadedOnce)
{
    constexpr int levels = 40;
    constexpr uint32_t firstTable = 1000;
    xisotest::ImageWriter writer;
    writer.Build(Node::Dir("", {DirectoryEntryTo("L", firstTable), DirectoryEntryTo("R", firstTable)}));
    for (int level = 0; level < levels; ++level) {
        uint32_t next = firstTable + level + 1;
        auto left = xisotest::ImageWriter::Entry(0, 8, next, 2048, 0x10, "L");      // right link to byte 32
        auto right = xisotest::ImageWriter::Entry(0, 0, next, 2048, 0x10, "R");
        std::vector<uint8_t> table(2048, 0xFF);
        // "L" at 0 links right to "R" at 32, which has no links.
        std::copy(left.begin(), left.end(), table.begin());
        std::copy(right.begin(), right.end(), table.begin() + 32);
        writer.Put(uint64_t{firstTable + level} * 2048, table);
    }
    writer.PutFiller(firstTable + levels);
    writer.SetLength(uint64_t{firstTable + levels + 1} * 2048);

    Upload(writer);

    // One path down the L's; every R repeats its L, except the deepest, whose
    // table is the empty one (empty tables may be shared).
    std::vector<ManifestLine> uploaded = Uploaded();
    EXPECT_EQ(uploaded.size(), static_cast<std::size_t>(levels + 2));
    std::vector<std::string> texts = Listener.Messages();
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(levels));
    for (const std::string& text : texts)
        EXPECT_EQ(text.rfind(RepeatFolder, 0), 0u) << text;
    EXPECT_EQ(texts.back(), RepeatFolder + "/") << "the root's R comes last, after the L's depth";
}

// Empty directories list nothing, whether they have a filler table of their
// own, share one, or have none (sector 0, size 0): all are created, empty.
TEST_F(HostileImages, EmptyDirectoriesAreAllCreated)
{
    Node own = Node::Dir("Own");
    Node shared1 = DirectoryEntryTo("Shared1", 500);
    Node shared2 = DirectoryEntryTo("Shared2", 500);
    Node none = DirectoryEntryTo("None", 0, 0);
    xisotest::ImageWriter writer;
    writer.Build(Node::Dir("", {own, shared1, shared2, none, Node::File("f.txt", "f")}));
    writer.PutFiller(500);
    writer.SetLength(501 * 2048);
    EXPECT_EQ(Upload(writer), 1u);
    EXPECT_EQ(Uploaded(), (std::vector<ManifestLine>{Dir("/None"), Dir("/Own"), Dir("/Shared1"), Dir("/Shared2"),
                                                     File("/f.txt", "f")}));
    EXPECT_TRUE(Listener.Messages().empty());
}

// A root that holds nothing readable (a table of zeros, as a writer that
// died leaves it; or nothing but unusable names) is refused before anything
// is made: no MKD, no STOR, no game folder. An empty root as the tools write
// it is a game folder, made empty.
TEST_F(HostileImages, RootHoldingNothingReadableIsRefusedBeforeAnyFolderIsMade)
{
    const std::string refused = "The iso's root folder holds no readable entry: nothing copied";
    struct Row {
        const char* story;
        std::function<void(xisotest::ImageWriter&)> write;
        bool made;
    };
    const Row rows[] = {
        {"a root table of zeros",
         [](xisotest::ImageWriter& w) {
             w.Put(33 * 2048, std::vector<uint8_t>(2048, 0));
             w.PutDescriptor(33, 2048);
             w.SetLength(64 * 2048);
         },
         false},
        {"only unusable names",
         [](xisotest::ImageWriter& w) { w.Build(Node::Dir("", {Node::File("..", "x"), Node::Dir("a/b")})); }, false},
        {"an empty root as written", [](xisotest::ImageWriter& w) { w.Build(Node::Dir("", {})); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.story);
        Listener.Clear();
        const std::size_t before = imagetest::CreationCommands(Server).size();
        xisotest::ImageWriter writer;
        row.write(writer);
        EXPECT_EQ(Upload(writer), 0u);
        const std::vector<std::string> created = imagetest::CreationCommands(Server);
        EXPECT_EQ(PathExists(Server.Root() + "/Games/game"), row.made);
        EXPECT_EQ(created.size() - before, row.made ? 1u : 0u) << "MKD or STOR sent";
        EXPECT_TRUE(Listener.Files().empty());
        EXPECT_EQ(Listener.Messages(), row.made ? std::vector<std::string>{} : std::vector<std::string>{refused});
        std::filesystem::remove_all(Server.Root() + "/Games/game");
    }
}

// A file whose data lie where the reader may not seek (LargeFileSeeks
// clear, data past 2 GiB): "Couldn't seek", the reader closes, and, as the upload
// has always done, every later file is left empty and every later folder created
// empty, without further messages.
TEST_F(HostileImages, SeekFailureLeavesTheRestEmpty)
{
    xisotest::LargeFileSeeksScope noLargeSeeks(false);
    Node far = Node::File("far.bin", xisotest::PatternBytes(10, 1));
    far.sector = 0x100000;   // 2 GiB
    Node root = Node::Dir("", {
        Node::Dir("A", {Node::File("a.txt", "a"), far, Node::File("later.txt", "later")}),
        Node::Dir("B", {Node::File("b.txt", "b")}),
        Node::File("r.txt", "r"),
    });
    EXPECT_EQ(Upload(root), 17u) << "B's listing is empty once the reader has closed";
    EXPECT_EQ(Uploaded(), (std::vector<ManifestLine>{
                              Dir("/A"),
                              File("/A/a.txt", "a"),
                              File("/A/far.bin", ""),
                              File("/A/later.txt", ""),
                              Dir("/B"),
                              File("/r.txt", ""),
                          }));
    ReaderMessages = {"Couldn't seek"};
    EXPECT_TRUE(Listener.Messages().empty()) << Listener.Messages().front();
}

} // namespace

namespace {

// UploadImageTree called for a directory below the root knows the tables of
// the directories above it: a link back to one of them is a loop too.
TEST_F(HostileImages, SubtreeUploadKnowsTheTablesAbove)
{
    Node a = Node::Dir("A", {
        Node::Dir("B", {Node::File("b.txt", "bb"), DirectoryEntryTo("toA", 300)}),
        Node::File("a.txt", "a"),
    });
    a.sector = 300;
    xisotest::ImageWriter writer;
    writer.Build(Node::Dir("", {a}));
    ASSERT_TRUE(writer.Save(Local / "sub.iso"));

    XisoImage image;
    ASSERT_TRUE(image.Open(Local / "sub.iso"));
    std::string remote = Server.RemotePath("Games/sub");
    EXPECT_EQ(Client->Ftp->UploadImageTree(remote, "/A/B", Listener, image, 100), 102u);
    EXPECT_EQ(imagetest::FolderManifest(Server.Root() + "/Games/sub"),
              (std::vector<ManifestLine>{File("/b.txt", "bb")}));
    EXPECT_EQ(Listener.Messages(), (std::vector<std::string>{LoopFolder + "/A/B"}));
    EXPECT_EQ(Listener.Names(), (std::vector<std::string>{"b.txt"}));
    image.Close();
}

} // namespace
