#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Writes XDVDFS images for the tests: whole trees laid out as the common tools
// do (sorted, balanced or chained link trees, entries kept inside sectors,
// 0xFF filler), and raw bytes anywhere for the damaged and hostile cases that
// no tool makes. Images are written sparse, so offsets past 2 GiB and full-disc
// images cost no disk space. Independent of the reader on purpose.
namespace xisotest {

inline constexpr uint32_t Sector = 2048;
inline constexpr uint64_t FullDiscOffset = 0x18300000;

struct Node {
    std::string name;                   // any bytes, up to 255
    bool directory = false;
    std::vector<uint8_t> data;          // a file's bytes
    std::vector<Node> children;         // a directory's entries
    std::optional<uint32_t> sector;     // put the data (or the table) here instead of the next free sector
    std::optional<uint32_t> size;       // record this size instead of the real one (space is reserved for it)
    std::optional<uint8_t> attributes;  // instead of 0x20 for files, 0x10 for directories

    static Node File(std::string name, std::vector<uint8_t> data);
    static Node File(std::string name, std::string_view text);
    static Node Dir(std::string name, std::vector<Node> children = {});
};

// How the entries of a table are linked. Balanced is what the tools write;
// the chains use only left or only right links.
enum class Shape { Balanced, LeftChain, RightChain };
// How an empty directory is written: a table sector of 0xFF (size 2048), or
// sector 0 with size 0 as older images have it.
enum class EmptyDirs { FillerSector, SectorZero };

struct Placed {
    std::string path;       // "/A/b.dat"
    bool directory = false;
    uint32_t sector = 0;
    uint32_t size = 0;      // as recorded
};

// Deterministic bytes for file contents.
std::vector<uint8_t> PatternBytes(std::size_t length, uint32_t seed);

// The names of a directory in the order its table's tree holds them: ASCII
// letters folded to upper case, then bytewise.
bool TreeOrderLess(std::string_view a, std::string_view b);

class ImageWriter {
public:
    // fileSystemOffset: 0 for a plain image, FullDiscOffset for a full-disc one.
    explicit ImageWriter(uint64_t fileSystemOffset = 0) : Base(fileSystemOffset) {}

    Shape shape = Shape::Balanced;
    EmptyDirs emptyDirs = EmptyDirs::FillerSector;
    uint32_t nextSector = 33;  // first sector handed out after the descriptor

    // Lays out root's children, every table and file, and the descriptor.
    // Returns where everything went, root first (path "/").
    std::vector<Placed> Build(const Node& root);

    // Raw bytes at a file-system offset; later writes win.
    void Put(uint64_t offset, std::vector<uint8_t> bytes);
    void PutDescriptor(uint32_t rootSector, uint32_t rootSize);
    // 0xFF filler over whole sectors, as an empty table or table tail.
    void PutFiller(uint32_t sector, uint32_t sectors = 1);
    // The image file is at least this long (counted from the start of the file).
    void SetLength(uint64_t bytes) { MinLength = bytes; }
    uint64_t Length() const;

    // One encoded entry: header and name, padded with 0xFF to 4 bytes.
    static std::vector<uint8_t> Entry(uint16_t left, uint16_t right, uint32_t sector, uint32_t size,
                                      uint8_t attributes, std::string_view name);

    bool Save(const std::string& path) const;
    // The whole image in memory (small images only).
    std::vector<uint8_t> Bytes() const;

private:
    struct Laid {
        uint32_t sector;
        uint32_t size;
    };
    Laid LayOut(const Node& dir, const std::string& path, bool isRoot, std::vector<Placed>& placed);
    uint32_t Allocate(uint64_t bytes);

    uint64_t Base;
    uint64_t MinLength = 0;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> Chunks;  // file offset, bytes
};

} // namespace xisotest
