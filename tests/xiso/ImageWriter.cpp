/*
 * Builds an XDVDFS image as a list of byte chunks, then writes that list to a file or a buffer.
 * Build walks a Node tree through LayOut, which sorts a directory, links its entries as a search
 * tree, gives sectors to the contents and encodes the table. The bytes go through Put, which adds
 * the file-system base, so the chunks hold absolute file offsets. Save and Bytes replay the chunks
 * in the order they were put, so a Put or PutDescriptor after Build overwrites parts of the built
 * image.
 */
#include "ImageWriter.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace xisotest {

namespace {

constexpr char Magic[] = "MICROSOFT*XBOX*MEDIA";
constexpr uint64_t DescriptorOffset = 32 * Sector;

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

void PutLe(std::vector<uint8_t>& bytes, std::size_t at, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

} // namespace

Node Node::File(std::string name, std::vector<uint8_t> data)
{
    Node node;
    node.name = std::move(name);
    node.data = std::move(data);
    return node;
}

Node Node::File(std::string name, std::string_view text)
{
    return File(std::move(name), std::vector<uint8_t>(text.begin(), text.end()));
}

Node Node::Dir(std::string name, std::vector<Node> children)
{
    Node node;
    node.name = std::move(name);
    node.directory = true;
    node.children = std::move(children);
    return node;
}

std::vector<uint8_t> PatternBytes(std::size_t length, uint32_t seed)
{
    std::vector<uint8_t> bytes(length);
    // The added constant gives seed 0 a nonzero state; from zero, the shifts and xors would yield
    // zeros for ever.
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// Bytes are compared unsigned, so those above 0x7F come after ASCII. Folding to upper case puts
// letters before "_": "ab" precedes "a_", since B is 0x42 and "_" is 0x5F. Names that differ in
// ASCII case alone compare as equal.
bool TreeOrderLess(std::string_view a, std::string_view b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = Fold(static_cast<unsigned char>(a[i]));
        unsigned char y = Fold(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

std::vector<uint8_t> ImageWriter::Entry(uint16_t left, uint16_t right, uint32_t sector, uint32_t size,
                                        uint8_t attributes, std::string_view name)
{
    std::vector<uint8_t> bytes(RoundUp(14 + name.size(), 4), 0xFF);
    PutLe(bytes, 0, left, 2);
    PutLe(bytes, 2, right, 2);
    PutLe(bytes, 4, sector, 4);
    PutLe(bytes, 8, size, 4);
    bytes[12] = attributes;
    bytes[13] = static_cast<uint8_t>(name.size());
    std::memcpy(bytes.data() + 14, name.data(), name.size());
    return bytes;
}

void ImageWriter::Put(uint64_t offset, std::vector<uint8_t> bytes)
{
    Chunks.emplace_back(Base + offset, std::move(bytes));
}

void ImageWriter::PutDescriptor(uint32_t rootSector, uint32_t rootSize)
{
    std::vector<uint8_t> sector(Sector, 0);
    std::memcpy(sector.data(), Magic, 20);
    PutLe(sector, 20, rootSector, 4);
    PutLe(sector, 24, rootSize, 4);
    // The second copy ends the sector: 0x7EC is 2028, and 2028 + 20 is 2048.
    std::memcpy(sector.data() + 0x7EC, Magic, 20);
    Put(DescriptorOffset, std::move(sector));
}

void ImageWriter::PutFiller(uint32_t sector, uint32_t sectors)
{
    // Widened first, because a 32-bit product would wrap from sector 2097152, at 4 GiB.
    Put(uint64_t{sector} * Sector, std::vector<uint8_t>(std::size_t{sectors} * Sector, 0xFF));
}

uint32_t ImageWriter::Allocate(uint64_t bytes)
{
    uint32_t sector = nextSector;
    // Even zero bytes take a sector, and 2049 bytes take two. Nodes with a fixed sector do not
    // come through here, so they leave nextSector alone and may overlap what it hands out.
    nextSector += static_cast<uint32_t>(std::max<uint64_t>(1, RoundUp(bytes, Sector) / Sector));
    return sector;
}

std::vector<Placed> ImageWriter::Build(const Node& root)
{
    std::vector<Placed> placed;
    // The root's slot is taken first to keep it at the front, and filled in once LayOut has chosen
    // the table's place.
    placed.push_back({"/", true, 0, 0});
    Laid laid = LayOut(root, "/", true, placed);
    placed[0].sector = laid.sector;
    placed[0].size = laid.size;
    PutDescriptor(laid.sector, laid.size);
    return placed;
}

ImageWriter::Laid ImageWriter::LayOut(const Node& dir, const std::string& path, bool isRoot,
                                      std::vector<Placed>& placed)
{
    const std::size_t n = dir.children.size();
    if (n == 0) {
        if (!isRoot && emptyDirs == EmptyDirs::SectorZero && !dir.sector)
            return {0, dir.size.value_or(0)};
        uint32_t sector = dir.sector ? *dir.sector : Allocate(Sector);
        PutFiller(sector);
        return {sector, dir.size.value_or(Sector)};
    }

    // Tree positions are indices into the sorted order.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Stable, so names that compare equal keep the order in which the children were given.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return TreeOrderLess(dir.children[a].name, dir.children[b].name);
    });
    constexpr std::size_t none = SIZE_MAX;
    std::vector<std::size_t> left(n, none), right(n, none);
    std::size_t top = 0;
    if (shape == Shape::LeftChain) {
        top = n - 1;
        for (std::size_t k = 1; k < n; ++k)
            left[k] = k - 1;
    } else if (shape == Shape::RightChain) {
        for (std::size_t k = 0; k + 1 < n; ++k)
            right[k] = k + 1;
    } else {
        struct Span { std::size_t lo, hi, parent; bool isLeft; };
        // Spans are half open and split at the middle. With n = 5 the top is 2, its left child 1
        // from [0, 2) and its right child 4 from [3, 5).
        std::vector<Span> spans{{0, n, none, false}};
        while (!spans.empty()) {
            Span s = spans.back();
            spans.pop_back();
            if (s.lo >= s.hi)
                continue;
            std::size_t mid = (s.lo + s.hi) / 2;
            if (s.parent == none)
                top = mid;
            else
                (s.isLeft ? left : right)[s.parent] = mid;
            spans.push_back({mid + 1, s.hi, mid, false});
            spans.push_back({s.lo, mid, mid, true});
        }
    }

    // Entries in pre-order, none crossing a sector boundary.
    std::vector<uint64_t> offset(n, 0);
    uint64_t end = 0;
    std::vector<std::size_t> stack{top};
    while (!stack.empty()) {
        std::size_t pos = stack.back();
        stack.pop_back();
        uint64_t length = RoundUp(14 + dir.children[order[pos]].name.size(), 4);
        // At end 2040 a 16-byte entry would cross, so it moves to 2048 and the gap keeps the 0xFF
        // filler; at 2032 it just fits.
        if (end % Sector + length > Sector)
            end = RoundUp(end, Sector);
        offset[pos] = end;
        end += length;
        // Right is pushed before left so that left is popped first and its subtree directly
        // follows the entry.
        if (right[pos] != none)
            stack.push_back(right[pos]);
        if (left[pos] != none)
            stack.push_back(left[pos]);
    }
    // Reserved before the children are laid out, so the table gets a lower free sector than the
    // contents of its directory.
    uint32_t tableSector = dir.sector ? *dir.sector : Allocate(end);
    // With 2100 bytes of entries the root records 2100 and another directory 4096.
    uint32_t recorded = static_cast<uint32_t>(isRoot ? RoundUp(end, 4) : RoundUp(end, Sector));

    std::vector<uint8_t> table(RoundUp(end, Sector), 0xFF);
    for (std::size_t pos = 0; pos < n; ++pos) {
        const Node& child = dir.children[order[pos]];
        std::string childPath = (path == "/" ? "/" : path + "/") + child.name;
        // An index, not a reference: the recursion appends to placed and may move its elements.
        std::size_t slot = placed.size();
        placed.push_back({childPath, child.directory, 0, 0});
        Laid laid{};
        if (child.directory) {
            laid = LayOut(child, childPath, false, placed);
        } else {
            uint64_t reserve = std::max<uint64_t>(child.data.size(), child.size.value_or(0));
            // A size-0 file gets the sector of whatever comes next.
            laid.sector = child.sector ? *child.sector : reserve == 0 ? nextSector : Allocate(reserve);
            laid.size = child.size.value_or(static_cast<uint32_t>(child.data.size()));
            if (!child.data.empty())
                Put(uint64_t{laid.sector} * Sector, child.data);
        }
        placed[slot].sector = laid.sector;
        placed[slot].size = laid.size;
        // Zero stands for no link; this is unambiguous because the top entry lies at offset 0 and
        // nothing links to it. Offset 2048 becomes 512.
        auto link = [&](std::size_t to) {
            if (to == none)
                return uint16_t{0};
            // A link counts 4-byte words in 16 bits: a table past 256 KiB
            // cannot be linked, and a cut link would leave entries out.
            if (offset[to] / 4 > 0xFFFF)
                throw std::length_error("ImageWriter: the table of " + path + " is too large for 16-bit links");
            return static_cast<uint16_t>(offset[to] / 4);
        };
        uint8_t attributes = child.attributes.value_or(child.directory ? 0x10 : 0x20);
        std::vector<uint8_t> entry =
            Entry(link(left[pos]), link(right[pos]), laid.sector, laid.size, attributes, child.name);
        std::copy(entry.begin(), entry.end(), table.begin() + static_cast<std::ptrdiff_t>(offset[pos]));
    }
    // Put after the children's chunks, so the table wins where a child's fixed sector overlaps it.
    Put(uint64_t{tableSector} * Sector, std::move(table));
    return {tableSector, dir.size.value_or(recorded)};
}

uint64_t ImageWriter::Length() const
{
    uint64_t length = MinLength;
    for (const auto& [at, bytes] : Chunks)
        length = std::max<uint64_t>(length, at + bytes.size());
    return length;
}

bool ImageWriter::Save(const std::string& path) const
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Setting the length first makes the ranges that no chunk covers read as zeros.
    bool ok = ::ftruncate(fd, static_cast<off_t>(Length())) == 0;
    for (const auto& [at, bytes] : Chunks) {
        std::size_t done = 0;
        // pwrite may take fewer bytes than asked, so the rest is written from where it stopped. A
        // failure clears ok, which skips the remaining chunks.
        while (ok && done < bytes.size()) {
            ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
            ok = n > 0;
            if (ok)
                done += static_cast<std::size_t>(n);
        }
    }
    // close comes first in the condition so that it runs even after a failed write; its own
    // failure counts too.
    return ::close(fd) == 0 && ok;
}

std::vector<uint8_t> ImageWriter::Bytes() const
{
    std::vector<uint8_t> image(Length(), 0);
    for (const auto& [at, bytes] : Chunks)
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    return image;
}

} // namespace xisotest
