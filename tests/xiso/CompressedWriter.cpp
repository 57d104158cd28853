/*
 * Turns one plain image into split plain files, a CSO set or a CCI set on disk, and patches or
 * shortens such files afterwards. Each of the three writers rounds the image up to whole 2048-byte
 * blocks, builds its parts in memory, saves them and returns a record of where every block went.
 * CSO and CCI share Lz4, which decides block by block between compressed and raw, and both index a
 * block by its position divided by 4. The returned positions are what a caller needs to aim
 * PutLe32, PutFileBytes or CutFile at one block or index entry.
 */
#include "CompressedWriter.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include <lz4.h>

namespace xisotest {

namespace {

constexpr uint32_t Block = 2048;
// Top bit of an index entry. It stays free for the flag as long as positions are below 8 GiB,
// since they are stored shifted right by 2.
constexpr uint32_t Compressed = 0x80000000u;

// Overwrites in place, so out must already hold at + 4 bytes.
void Le32At(std::vector<uint8_t>& out, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Le64At(std::vector<uint8_t>& out, std::size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Append32(std::vector<uint8_t>& out, uint32_t v)
{
    out.resize(out.size() + 4);
    Le32At(out, out.size() - 4, v);
}

std::vector<uint8_t> Sectors(std::vector<uint8_t> image)
{
    // The growth is zero-filled: 3000 bytes become 4096, while 4096 stay as they are.
    image.resize((image.size() + Block - 1) / Block * Block);
    return image;
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Tested after the write, so a failed open throws here too.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string PartPath(const std::string& base, const char* extension, std::size_t part, std::size_t parts,
                     bool numberSingle)
{
    if (parts == 1 && !numberSingle)
        return base + "." + extension;
    // Part numbers in names start at 1: part 0 of 3 gives base.1.cso.
    return base + "." + std::to_string(part + 1) + "." + extension;
}

// The block's LZ4 data when compressing pays by the rule given; empty
// when the block is to be stored raw.
std::vector<uint8_t> Lz4(const uint8_t* block, bool compress, int limit)
{
    if (!compress)
        return {};
    // Room for the worst case, so that a block of noise still compresses into the buffer and is
    // turned down by the limit below, not by lack of space.
    std::vector<uint8_t> out(LZ4_compressBound(Block));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(block), reinterpret_cast<char*>(out.data()),
                                       Block, static_cast<int>(out.size()));
    // An empty result is the callers' sign for a raw block, so a failed compression also ends up
    // stored raw.
    if (n <= 0 || n >= limit)
        return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

void Pad(std::vector<uint8_t>& bytes, std::size_t unit)
{
    bytes.resize((bytes.size() + unit - 1) / unit * unit, 0);
}

} // namespace

WrittenForm WritePlainParts(const std::vector<uint8_t>& raw, const std::string& base, const FormOptions& options)
{
    const std::vector<uint8_t> image = Sectors(raw);
    WrittenForm form;
    // With PartBytes 0 the image's own size is the divisor, so the image must not be empty.
    const uint64_t partBytes = options.PartBytes == 0 ? image.size() : options.PartBytes;
    const std::size_t parts = static_cast<std::size_t>((image.size() + partBytes - 1) / partBytes);
    for (std::size_t part = 0; part < parts; ++part) {
        const std::size_t from = static_cast<std::size_t>(part * partBytes);
        const std::size_t to = static_cast<std::size_t>(std::min<uint64_t>(image.size(), from + partBytes));
        form.Parts.push_back(PartPath(base, "iso", part, parts, options.NumberSinglePart));
        Save(form.Parts.back(), std::vector<uint8_t>(image.begin() + from, image.begin() + to));
    }
    // With parts of 6144 bytes, block 4 starts at 8192 and is recorded as part 1, position 2048.
    for (std::size_t b = 0; b < image.size() / Block; ++b)
        form.Blocks.push_back({static_cast<std::size_t>(b * Block / partBytes), b * Block % partBytes, false, 0});
    return form;
}

WrittenForm WriteCso(const std::vector<uint8_t>& raw, const std::string& base, const FormOptions& options)
{
    const std::vector<uint8_t> image = Sectors(raw);
    const std::size_t blocks = image.size() / Block;
    WrittenForm form;
    form.IndexOffsets.push_back(24);
    // The stream: header, index, blocks (4-byte aligned); form A keeps
    // positions per part.
    std::vector<std::vector<uint8_t>> parts(1);
    std::vector<uint8_t>& first = parts[0];
    // The index comes before the blocks, so its full size is reserved now and filled in later. It
    // has one entry more than there are blocks: 124 blocks put the first one at 24 + 125 * 4 =
    // 524.
    first.resize(24 + (blocks + 1) * 4, 0);
    std::copy_n("CISO", 4, first.begin());
    Le32At(first, 4, 0x18);
    Le64At(first, 8, image.size());
    Le32At(first, 16, Block);
    first[20] = 2;
    first[21] = 2;
    std::vector<uint32_t> index;
    const bool restart = options.PartBytes != 0 && options.Split == CsoSplit::RestartEachPart;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::vector<uint8_t>& out = parts.back();
        const uint8_t* block = image.data() + b * Block;
        // At most 2035 bytes pass, so length field, data and padding take 2040 at most, less than
        // a raw block.
        const std::vector<uint8_t> lz4 = Lz4(block, options.Compress, Block - 12);
        const uint64_t position = out.size();
        // Nothing is lost by the shift, because header, index, raw blocks and padded compressed
        // ones all end on multiples of 4.
        index.push_back(static_cast<uint32_t>(position >> 2) | (lz4.empty() ? 0 : Compressed));
        form.Blocks.push_back({parts.size() - 1, position, !lz4.empty(), static_cast<uint32_t>(lz4.size())});
        if (lz4.empty()) {
            out.insert(out.end(), block, block + Block);
        } else {
            Append32(out, static_cast<uint32_t>(lz4.size()));
            out.insert(out.end(), lz4.begin(), lz4.end());
            Pad(out, 4);
        }
        // Checked after a whole block is added, so a block is never divided and a part may run
        // past PartBytes. The test on b keeps an empty part from following the last block.
        if (restart && out.size() >= options.PartBytes && b + 1 < blocks)
            parts.emplace_back();
    }
    // The closing entry marks where the last block ends, taken before the file is padded to 0x400.
    index.push_back(static_cast<uint32_t>(parts.back().size() >> 2));
    // Goes through parts[0], as the reference first may dangle once emplace_back has moved the
    // vector's elements.
    for (std::size_t i = 0; i < index.size(); ++i)
        Le32At(parts[0], 24 + i * 4, index[i]);
    if (options.PartBytes != 0 && !restart) {
        // One stream, cut.
        std::vector<uint8_t> stream = std::move(parts[0]);
        // Padded before cutting, so that only the stream's end gains zeros. The parts join up
        // again without gaps only if PartBytes is a multiple of 0x400, because each part is padded
        // once more when saved.
        Pad(stream, 0x400);
        parts.clear();
        for (std::size_t from = 0; from < stream.size(); from += options.PartBytes)
            parts.emplace_back(stream.begin() + from,
                               stream.begin() + std::min<std::size_t>(stream.size(), from + options.PartBytes));
        // Only the returned record becomes relative to a part; the index keeps positions in the
        // whole stream. With PartBytes 8192, position 10000 becomes part 1, position 1808.
        for (WrittenBlock& written : form.Blocks) {
            written.Part = static_cast<std::size_t>(written.Position / options.PartBytes);
            written.Position %= options.PartBytes;
        }
    }
    for (std::size_t part = 0; part < parts.size(); ++part) {
        Pad(parts[part], 0x400);
        form.Parts.push_back(PartPath(base, "cso", part, parts.size(), options.NumberSinglePart));
        Save(form.Parts.back(), parts[part]);
    }
    return form;
}

WrittenForm WriteCci(const std::vector<uint8_t>& raw, const std::string& base, const FormOptions& options)
{
    const std::vector<uint8_t> image = Sectors(raw);
    const std::size_t blocks = image.size() / Block;
    // Rounded down to whole blocks, so a PartBytes other than 0 must be at least 2048. It counts
    // image bytes, not compressed ones: 124 blocks at 50 a part give parts of 50, 50 and 24.
    const std::size_t perPart = options.PartBytes == 0 ? blocks : static_cast<std::size_t>(options.PartBytes / Block);
    const std::size_t parts = (blocks + perPart - 1) / perPart;
    WrittenForm form;
    for (std::size_t part = 0; part < parts; ++part) {
        const std::size_t from = part * perPart;
        const std::size_t count = std::min(perPart, blocks - from);
        // Every part has its own header and index, with positions counted from the start of that
        // part's file.
        std::vector<uint8_t> out(32, 0);
        std::vector<uint32_t> index;
        for (std::size_t b = from; b < from + count; ++b) {
            const uint8_t* block = image.data() + b * Block;
            const std::vector<uint8_t> lz4 = Lz4(block, options.Compress, Block - 8);
            const uint64_t position = out.size();
            index.push_back(static_cast<uint32_t>(position >> 2) | (lz4.empty() ? 0 : Compressed));
            form.Blocks.push_back({part, position, !lz4.empty(), static_cast<uint32_t>(lz4.size())});
            if (lz4.empty()) {
                out.insert(out.end(), block, block + Block);
            } else {
                // The pad byte counts itself and the data: 100 bytes of LZ4 data need 3 zeros to
                // reach 104, and 103 bytes need none.
                const uint8_t pad = static_cast<uint8_t>((4 - (1 + lz4.size()) % 4) % 4);
                out.push_back(pad);
                out.insert(out.end(), lz4.begin(), lz4.end());
                out.insert(out.end(), pad, 0);
            }
        }
        // The index follows the blocks, so its offset is known only now; it is also the end of the
        // last block and thus the closing entry.
        const uint64_t indexOffset = out.size();
        index.push_back(static_cast<uint32_t>(indexOffset >> 2));
        for (uint32_t entry : index)
            Append32(out, entry);
        // Fills the 32 bytes set aside at the start, without moving the blocks behind them.
        std::copy_n("CCIM", 4, out.begin());
        Le32At(out, 4, 32);
        Le64At(out, 8, uint64_t{count} * Block);
        Le64At(out, 16, indexOffset);
        Le32At(out, 24, Block);
        out[28] = 1;
        out[29] = 2;
        form.IndexOffsets.push_back(indexOffset);
        form.PartSectors.push_back(count);
        form.Parts.push_back(PartPath(base, "cci", part, parts, options.NumberSinglePart));
        Save(form.Parts.back(), out);
    }
    return form;
}

FormsImage MakeFormsImage()
{
    std::string text;
    for (int line = 0; text.size() < 9000; ++line)
        text += "Line " + std::to_string(line) + " of the manual: press START to begin.\n";
    std::string late;
    for (int line = 0; late.size() < 5000; ++line)
        late += "Credits " + std::to_string(line) + "\n";
    FormsImage image;
    constexpr uint32_t lateSector = 120;
    Node lateFile = Node::File("late.txt", late);
    lateFile.sector = lateSector;
    image.Root = Node::Dir("", {
        Node::File("default.xbe", PatternBytes(3000, 1)),
        Node::File("manual.txt", text),
        Node::Dir("media", {Node::File("noise.bin", PatternBytes(7000, 2)),
                            Node::File("zeros.bin", std::vector<uint8_t>(5000, 0))}),
        Node::Dir("late", {lateFile}),
    });
    ImageWriter writer;
    image.Layout = writer.Build(image.Root);
    // The late text is just over 5000 bytes and takes sectors 120 to 122, near the end of the 124
    // set here.
    writer.SetLength(uint64_t{lateSector + 4} * Sector);
    image.Bytes = writer.Bytes();
    image.LateSector = lateSector;
    return image;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    // A failed open makes the iterators equal at once, so a missing file reads like an empty one.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutFileBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    // Without O_CREAT the file must already exist, and without O_TRUNC the bytes around the patch
    // are kept. A short write counts as a failure.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
                      static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot write " + path);
    ::close(fd);
}

void PutLe32(const std::string& path, uint64_t offset, uint32_t value)
{
    // To change the CSO index entry of block i, for example, the offset is IndexOffsets[0] + 4 * i
    // in the first part, if the entry lies there.
    std::vector<uint8_t> bytes(4);
    Le32At(bytes, 0, value);
    PutFileBytes(path, offset, bytes);
}

void CutFile(const std::string& path, uint64_t length)
{
    // A length beyond the file's end makes it longer, with zeros.
    if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0)
        throw std::runtime_error("cannot cut " + path);
}

} // namespace xisotest
