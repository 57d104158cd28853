// The image walk of xiso/: what it steps around is told to its visitor, each
// problem with its kind and path; the order of its visits is the upload's;
// the visitor can decline a directory, a directory's files, or stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"
#include "xiso/XisoWalk.h"

using namespace xisotest;
using Kind = XisoWalkProblemKind;

namespace {

// Links count in 4-byte units from the table's start: offset 16 becomes 4 and 2048 becomes 512.
// Offsets must be multiples of 4, or they round down.
uint16_t Link(std::size_t offset) { return static_cast<uint16_t>(offset / 4); }

// An entry of a directory with a table (or data) of our choosing.
Node RawEntry(std::string name, uint8_t attributes, uint32_t sector, uint32_t size)
{
    // Starts as a file without data, so the entry can claim a sector and size whatever lies there.
    // Attributes 0x10 make it a folder's entry, 0x20 a file's.
    Node node = Node::File(std::move(name), std::vector<uint8_t>{});
    node.attributes = attributes;
    node.sector = sector;
    node.size = size;
    return node;
}

// A root table written by hand at sector 33 (filler around the entries).
std::string SaveRawRoot(TempDir& temp, const std::string& name, uint32_t rootSize, uint64_t length,
                        const std::vector<std::pair<std::size_t, std::vector<uint8_t>>>& entries,
                        uint32_t rootSector = 33)
{
    // The table's bytes go to sector 33 whatever rootSector says; only the descriptor gets
    // rootSector and rootSize. So a rootSector of 1000 in an image of 64 sectors gives a root
    // outside the image.
    ImageWriter writer;
    std::vector<uint8_t> table(Sector, 0xFF);
    for (const auto& [at, bytes] : entries) {
        // An entry near the sector's end grows the table: 8 letters after a 14-byte head at 2032
        // need 2032 + 22 = 2054 bytes. Without this the copy would write past the vector.
        table.resize(std::max(table.size(), at + bytes.size()), 0xFF);
        std::copy(bytes.begin(), bytes.end(), table.begin() + static_cast<std::ptrdiff_t>(at));
    }
    writer.Put(33 * Sector, table);
    writer.PutDescriptor(rootSector, rootSize);
    writer.SetLength(length);
    std::string path = temp.Path(name);
    EXPECT_TRUE(writer.Save(path));
    return path;
}

std::string SaveTree(TempDir& temp, const std::string& name, const Node& root,
                     const std::function<void(ImageWriter&)>& extra = {})
{
    ImageWriter writer;
    writer.Build(root);
    if (extra)
        extra(writer);
    std::string path = temp.Path(name);
    EXPECT_TRUE(writer.Save(path));
    return path;
}

using Found = std::vector<std::pair<Kind, std::string>>;

// image builds the case's file in the folder it is given and returns its path; expected holds the
// problems in the order the walk tells them, as the vectors are compared element by element.
struct ProblemCase {
    const char* what;
    std::function<std::string(TempDir&)> image;
    Found expected;
};

Found Problems(const ImageWalk& walk)
{
    Found found;
    for (const XisoWalkProblem& problem : walk.problems)
        found.emplace_back(problem.Kind, problem.Path());
    return found;
}

TEST(WalkProblems, EachProblemIsToldWithItsPath)
{
    const ProblemCase cases[] = {
        {"directories whose table is the root's or their parent's",
         [](TempDir& t) {
             // The root's table lies at sector 33 and B's at 34, so A names the root's table and C
             // that of B, its parent. Entering either would never end.
             return SaveTree(t, "loops.iso",
                             Node::Dir("", {RawEntry("A", 0x10, 33, 2048),
                                            Node::Dir("B", {Node::File("b.txt", "b"), RawEntry("C", 0x10, 34, 2048)}),
                                            Node::File("top.txt", "top")}));
         },
         {{Kind::Loop, "/A"}, {Kind::Loop, "/B/C"}}},
        {"two directories sharing one table that lists something",
         [](TempDir& t) {
             return SaveTree(t, "shared.iso",
                             Node::Dir("", {RawEntry("L", 0x10, 500, 2048), RawEntry("R", 0x10, 500, 2048)}),
                             [](ImageWriter& w) {
                                 // L and R both name sector 500, so the table with its one file is
                                 // put there by hand. L comes first and is walked; only R is told
                                 // as a repeat.
                                 std::vector<uint8_t> table(Sector, 0xFF);
                                 auto entry = ImageWriter::Entry(0, 0, 40, 1, 0x20, "x");
                                 std::copy(entry.begin(), entry.end(), table.begin());
                                 w.Put(500 * uint64_t{Sector}, table);
                                 w.SetLength(501 * uint64_t{Sector});
                             });
         },
         {{Kind::Repeat, "/R"}}},
        {"links back to entries already read",
         [](TempDir& t) {
             // a leads to b at 16 and b to c at 32. c's left link returns to b, one problem; its
             // right one reaches d at 48. d's left link of 52 lands inside d's own bytes, 48 to
             // 62, and its right one returns to c, so d is told twice.
             return SaveRawRoot(t, "cycle.iso", 80, 64 * Sector,
                                {{0, ImageWriter::Entry(0, Link(16), 40, 1, 0x20, "a")},
                                 {16, ImageWriter::Entry(0, Link(32), 40, 1, 0x20, "b")},
                                 {32, ImageWriter::Entry(Link(16), Link(48), 40, 1, 0x20, "c")},
                                 {48, ImageWriter::Entry(Link(52), Link(32), 40, 1, 0x20, "d")}});
         },
         {{Kind::LinkLoop, "/c"}, {Kind::LinkLoop, "/d"}, {Kind::LinkLoop, "/d"}}},
        {"links past the table's size, onto filler, and the filler value",
         [](TempDir& t) {
             // b's left link reaches offset 512, inside the table but filler; c's is 0xFFFF, the
             // filler value itself; d's right link is 2048, the first offset past the table. A bad
             // left link does not keep the walk from the right one.
             return SaveRawRoot(t, "outside.iso", 2048, 64 * Sector,
                                {{0, ImageWriter::Entry(Link(512), Link(16), 40, 1, 0x20, "b")},
                                 {16, ImageWriter::Entry(0xFFFF, Link(32), 40, 1, 0x20, "c")},
                                 {32, ImageWriter::Entry(0, Link(2048), 40, 1, 0x20, "d")}});
         },
         {{Kind::LinkOutsideTable, "/b"}, {Kind::LinkOutsideTable, "/c"}, {Kind::LinkOutsideTable, "/d"}}},
        {"a link into the part of the table past the image's end",
         [](TempDir& t) {
             // The table claims 4096 bytes from sector 33, but the image ends after 34 sectors, so
             // only the first 2048 are there. That is told for the root itself; then a's link to
             // 2048, within the claimed size yet past the image's end, is told for a.
             return SaveRawRoot(t, "linkpast.iso", 4096, 34 * Sector,
                                {{0, ImageWriter::Entry(0, Link(2048), 33, 1, 0x20, "a")}});
         },
         {{Kind::EntryPastEnd, "/"}, {Kind::EntryPastEnd, "/a"}}},
        {"tables and file data past the image's end",
         [](TempDir& t) {
             // tail.bin has 3000 bytes of data at sector 60 but claims 10000. none.bin also starts
             // past the end, yet draws no problem, for a size of 0 needs no bytes. Folders are
             // told before files, as the walk takes subdirectories first.
             Node tail = Node::File("tail.bin", PatternBytes(3000, 9));
             tail.sector = 60;
             tail.size = 10000;
             return SaveTree(t, "cut.iso",
                             Node::Dir("", {RawEntry("far", 0x10, 1000000, 2048), RawEntry("gone.bin", 0x20, 5000, 10000),
                                            RawEntry("huge.bin", 0x20, 40, 0xFFFFFFFF),
                                            RawEntry("Huge", 0x10, 40, 0xFFFFF000), RawEntry("none.bin", 0x20, 9000, 0),
                                            tail}));
         },
         {{Kind::EntryPastEnd, "/far"}, {Kind::EntryPastEnd, "/Huge"}, {Kind::DataPastEnd, "/gone.bin"},
          {Kind::DataPastEnd, "/huge.bin"}, {Kind::DataPastEnd, "/tail.bin"}}},
        {"a name cut by the image's end, and one running past its table",
         [](TempDir& t) {
             // The 14-byte head puts the name at 2032 + 14 = 2046 and its 8 letters end at 2054,
             // six past the table's 2048. The image runs on to 35 sectors, so the letters can
             // still be read and the path carries the whole name.
             std::string path = SaveRawRoot(t, "cutname.iso", 2048, 35 * Sector,
                                            {{0, ImageWriter::Entry(0, Link(2032), 33, 1, 0x20, "a")},
                                             {2032, ImageWriter::Entry(0, 0, 33, 1, 0x20, "overflow")}});
             return path;
         },
         {{Kind::CutName, "/overflow"}}},
        {"the root table outside the image",
         [](TempDir& t) { return SaveRawRoot(t, "noroot.iso", 2048, 64 * Sector, {}, 1000); },
         {{Kind::RootOutside, "/"}}},
        {"names that cannot name a file or a folder",
         [](TempDir& t) {
             // The length of 3 keeps the zero byte inside the name; a plain literal would end at
             // n. ok, Sub and fine draw no problem, and the root's own files come last, after the
             // problems inside Sub.
             Node root = Node::Dir("", {Node::File("ok", "ok"), Node::File("a/b", "x"), Node::File("..", "x"),
                                        Node::Dir("Sub", {Node::Dir("."), Node::Dir("c\\d"), Node::Dir("fine")}),
                                        Node::Dir(std::string("n\0l", 3))});
             return SaveTree(t, "names.iso", root);
         },
         {{Kind::UnsafeName, std::string("/n\0l", 4)}, {Kind::UnsafeName, "/Sub/."}, {Kind::UnsafeName, "/Sub/c\\d"},
          {Kind::UnsafeName, "/.."}, {Kind::UnsafeName, "/a/b"}}},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir temp;
        std::string path = c.image(temp);
        MessageRecorder messages;
        XisoImage image;
        ASSERT_TRUE(image.Open(path));
        EXPECT_EQ(Problems(WalkImage(image)), c.expected);
    }
}

// An image cut inside an entry's name: the root table runs past the end, the
// name is a cut one, and what is left of it (zeros for the missing bytes)
// names nothing; the reader's own "Bad Read" comes too.
TEST(WalkProblems, NameCutByTheImageEnd)
{
    ImageWriter writer;
    // The full entry is 14 + 10 = 24 bytes, the size the descriptor gives the table. Cut to 18
    // bytes it keeps its head and abcd, and with no length set the image ends there.
    std::vector<uint8_t> entry = ImageWriter::Entry(0, 0, 40, 1, 0x20, "abcdefghij");
    entry.resize(14 + 4);
    writer.Put(33 * Sector, entry);
    writer.PutDescriptor(33, 24);
    TempDir temp;
    ASSERT_TRUE(writer.Save(temp.Path("cutname.iso")));
    MessageRecorder messages;
    XisoImage image;
    ASSERT_TRUE(image.Open(temp.Path("cutname.iso")));
    ImageWalk walk = WalkImage(image);
    // The entry's head still says 10 letters, so the name comes back as 4 letters and 6 zeros. The
    // explicit length of 10 keeps those zeros in the string.
    const std::string cut("abcd\0\0\0\0\0\0", 10);
    // Its one entry names nothing: the root holds nothing readable.
    EXPECT_EQ(Problems(walk), (Found{{Kind::EntryPastEnd, "/"}, {Kind::CutName, "/" + cut}, {Kind::RootUnreadable, "/"},
                                     {Kind::UnsafeName, "/" + cut}}));
    EXPECT_FALSE(messages.Texts().empty());
    EXPECT_EQ(messages.Texts().front(), "Bad Read");
}

// Unsafe names say whether they are a folder's or a file's.
TEST(WalkProblems, UnsafeNamesTellFoldersFromFiles)
{
    TempDir temp;
    std::string path =
        SaveTree(temp, "kinds.iso", Node::Dir("", {Node::File("..", "x"), Node::Dir("a/b"), Node::File("ok", "ok")}));
    XisoImage image;
    ASSERT_TRUE(image.Open(path));
    ImageWalk walk = WalkImage(image);
    ASSERT_EQ(walk.problems.size(), 2u);
    EXPECT_EQ(walk.problems[0].Name, "a/b");
    EXPECT_TRUE(walk.problems[0].EntryIsDirectory);
    EXPECT_EQ(walk.problems[1].Name, "..");
    EXPECT_FALSE(walk.problems[1].EntryIsDirectory);
}

// The order of the upload: a directory is entered and listed, its
// subdirectories walked depth first, then its files; a declined directory
// is neither listed nor walked, declined files are not visited.
struct Recorder : XisoWalkVisitor {
    std::vector<std::string> log;
    std::string declineDirectory, declineFiles;
    // Counts down as files are visited. -1 never reaches 0, as only positive values are lowered; 2
    // goes to 1, then 0, and Stopped then answers true.
    int stopAfterFiles = -1;
    XisoImage* image = nullptr;

    bool EnterDirectory(const std::string& path, const XisoEntry&) override
    {
        // Logged before the answer, so a declined directory leaves its enter line and nothing
        // more: /C has neither listed nor leave.
        log.push_back("enter " + path);
        return path != declineDirectory;
    }
    void Listed(const std::string& path, const XisoListing& dirs, const XisoListing& files) override
    {
        log.push_back("listed " + path + " " + std::to_string(dirs.size()) + "+" + std::to_string(files.size()));
    }
    bool EnterFiles(const std::string& path) override
    {
        log.push_back("files " + path);
        return path != declineFiles;
    }
    void VisitFile(const std::string& dir, const XisoListedEntry& file) override
    {
        // The file's directory is current: it opens by its bare name.
        bool opened = image->OpenFile(std::string(file.NameView()));
        image->CloseFile();
        log.push_back("file " + dir + " " + std::string(file.NameView()) + (opened ? "" : " (not opened)"));
        if (stopAfterFiles > 0)
            --stopAfterFiles;
    }
    // Also called once the walk has stopped: after the second file the log still ends with leave
    // /A and leave /, so each directory entered and not declined is left.
    void LeaveDirectory(const std::string& path) override { log.push_back("leave " + path); }
    bool Stopped() override { return stopAfterFiles == 0; }
};

TEST(WalkOrder, SubdirectoriesFirstThenFiles)
{
    Node root = Node::Dir("", {
        Node::File("r.txt", "r"),
        Node::Dir("A", {Node::Dir("B", {Node::File("b.txt", "b")}), Node::File("a.txt", "a")}),
        Node::Dir("C", {Node::File("c.txt", "c")}),
        Node::Dir("D", {Node::File("d.txt", "d")}),
    });
    TempDir temp;
    std::string path = SaveTree(temp, "order.iso", root);

    struct Case {
        const char* declineDirectory;
        const char* declineFiles;
        int stopAfterFiles;
        std::vector<std::string> log;
    } cases[] = {
        {"/C", "/D", -1,
         {"enter /", "listed / 3+1", "enter /A", "listed /A 1+1", "enter /A/B", "listed /A/B 0+1", "files /A/B",
          "file /A/B b.txt", "leave /A/B", "files /A", "file /A a.txt", "leave /A", "enter /C", "enter /D",
          "listed /D 0+1", "files /D", "leave /D", "files /", "file / r.txt", "leave /"}},
        {"", "", 2,
         {"enter /", "listed / 3+1", "enter /A", "listed /A 1+1", "enter /A/B", "listed /A/B 0+1", "files /A/B",
          "file /A/B b.txt", "leave /A/B", "files /A", "file /A a.txt", "leave /A", "leave /"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declineDirectory);
        XisoImage image;
        ASSERT_TRUE(image.Open(path));
        Recorder recorder;
        recorder.image = &image;
        recorder.declineDirectory = c.declineDirectory;
        recorder.declineFiles = c.declineFiles;
        recorder.stopAfterFiles = c.stopAfterFiles;
        WalkImage(image, recorder);
        EXPECT_EQ(recorder.log, c.log);
    }
}

// A walk from a directory below the root: the tables above it count as on
// the path, so a link back to one of them is a loop.
TEST(WalkOrder, FromADirectoryBelowTheRoot)
{
    Node a = Node::Dir("A", {Node::Dir("B", {Node::File("b.txt", "bb"), RawEntry("toA", 0x10, 300, 2048)}),
                             Node::File("a.txt", "a")});
    // Fixing A's table at sector 300 lets toA, two levels down, name that same sector.
    a.sector = 300;
    TempDir temp;
    std::string path = SaveTree(temp, "sub.iso", Node::Dir("", {a}));
    XisoImage image;
    ASSERT_TRUE(image.Open(path));
    Recorder recorder;
    recorder.image = &image;
    // Overrides Problem alone and leaves the other calls to the base, while Recorder keeps no
    // problems; hence the two walks below.
    struct : XisoWalkVisitor {
        std::vector<std::string> paths;
        void Problem(const XisoWalkProblem& p) override { paths.push_back(p.Path()); }
    } problems;
    WalkImage(image, recorder, "/A/B");
    WalkImage(image, problems, "/A/B");
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"enter /A/B", "listed /A/B 1+1", "files /A/B",
                                                      "file /A/B b.txt", "leave /A/B"}));
    EXPECT_EQ(problems.paths, std::vector<std::string>{"/A/B/toA"});
}

// Sound images give no problem at all: the fixtures (as the tool made them)
// and a full-disc image of the writer, whose sectors count from the
// partition.
TEST(WalkProblems, SoundImagesHaveNone)
{
    for (const char* name : {"flat", "nested", "wide", "longname"}) {
        SCOPED_TRACE(name);
        XisoImage image;
        ASSERT_TRUE(image.Open(FixturePath(std::string(name) + ".iso")));
        ImageWalk walk = WalkImage(image);
        // Without this, an image that lists nothing would pass as sound.
        EXPECT_FALSE(walk.lines.empty());
        // The text after the check is evaluated only when it fails, so front() is not called on an
        // empty vector.
        EXPECT_TRUE(walk.problems.empty()) << XisoWalkProblemText(walk.problems.front().Kind) << " "
                                           << walk.problems.front().Path();
    }
    Node root = Node::Dir("", {Node::File("default.xbe", PatternBytes(9000, 1)),
                               Node::Dir("media", {Node::File("intro.wmv", PatternBytes(20000, 2)), Node::Dir("Empty")})});
    // The file system starts at FullDiscOffset here, so a walk that counted sectors from the
    // file's start would read other bytes and give other lines.
    ImageWriter writer(FullDiscOffset);
    writer.Build(root);
    TempDir temp;
    ASSERT_TRUE(writer.Save(temp.Path("redump.iso")));
    XisoImage image;
    ASSERT_TRUE(image.Open(temp.Path("redump.iso")));
    ImageWalk walk = WalkImage(image);
    EXPECT_EQ(walk.lines, ExpectedLines(root));
    EXPECT_TRUE(walk.problems.empty());
}

} // namespace
