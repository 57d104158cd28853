// A CSO ("CISO" version 2) as an image source.
//
// The index sits in part 1 after the 24-byte header: one entry a block and
// one for the end, position = (entry & 0x7FFFFFFF) << align, bit 31 set for
// an LZ4 block (a 4-byte length, then the raw LZ4 data), clear for a block
// stored raw (2048 bytes).
//
// Sets come in two forms, both read here. In form A every later part starts
// its positions at 0 again; in form B the positions count across the parts'
// concatenation and a block may straddle a cut. A step back in the index is
// taken for form A's boundary only where its writers put one: to position 0,
// right after a block that starts within one block's room of the end of its
// part. The set is form A when the index holds such a boundary into every
// later part; any other step back, in either form, is damage of the block
// whose entry it is, and later entries are checked against the last sound
// one, so one bad entry sends no other block elsewhere.

#include <algorithm>
#include <cstring>

#include "xiso/ImagePartNames.h"
#include "xiso/SourceFiles.h"

namespace imagesource {

namespace {

constexpr std::size_t HeaderBytes = 24;
constexpr uint32_t CompressedBit = 0x80000000u;
constexpr uint32_t MaxAlign = 16;
// The most one block and its padding take: a length, the data, the 4-byte
// alignment of the next block and the padding of a file to 0x400.
constexpr uint64_t BlockRoom(uint32_t align)
{
    return 4 + ImageSource::BlockBytes + (uint64_t{1} << align) + 0x400;
}

class CsoSource : public BlockSource {
public:
    CsoSource(const ImageSourceLayout& layout, PartFiles files, uint64_t bytes, uint32_t align,
              std::vector<uint32_t> index)
        : BlockSource(std::move(files)), Align(align), Index(std::move(index))
    {
        Kind = ImageForm::Cso;
        Files = layout.Parts;
        ImageBytes = bytes;
        Resolve();
    }

    // Whether the index goes on into a part after the last file (form A).
    bool LacksLaterPart() const { return LaterPartMissing; }

    std::size_t HeldBytes() const override
    {
        return BlockSource::HeldBytes() + Index.capacity() * sizeof(uint32_t) +
               Bad.capacity() * sizeof(BadBlock) + Bases.capacity() * sizeof(Base);
    }

protected:
    bool DecodeBlock(uint64_t block, unsigned char* out) override
    {
        const auto bad = std::lower_bound(Bad.begin(), Bad.end(), block,
                                          [](const BadBlock& b, uint64_t n) { return b.Block < n; });
        if (bad != Bad.end() && bad->Block == block) {
            Fault.Kind = bad->Kind;
            Fault.Part = bad->Part;
            return false;
        }
        const uint64_t at = PositionOf(block);
        Fault.Part = Files_.PartAt(at);
        if ((Index[block] & CompressedBit) == 0) {
            const unsigned char* raw = Window.Get(Files_, at, BlockBytes, Fault);
            if (raw == nullptr)
                return false;
            std::memcpy(out, raw, BlockBytes);
            return true;
        }
        // The length from the block's own field: the index's end entry is
        // stored shifted like the others and may fall short of the last
        // block's end.
        const unsigned char* field = Window.Get(Files_, at, 4, Fault);
        if (field == nullptr)
            return false;
        const uint32_t length = Le32(field);
        if (length == 0 || length > BlockBytes) {
            Fault.Kind = length == 0 ? SectorFaultKind::BadCompressedData : SectorFaultKind::LengthTooLarge;
            return false;
        }
        const unsigned char* data = Window.Get(Files_, at + 4, length, Fault);
        if (data == nullptr)
            return false;
        return DecodeLz4(data, length, out, Fault.Part);
    }

private:
    // 16 bytes: a damaged index costs at most four times its own size.
    struct BadBlock {
        uint64_t Block;
        uint32_t Part;
        SectorFaultKind Kind;
    };
    // From block First on, positions count from Start of the concatenation.
    struct Base {
        uint64_t First;
        uint64_t Start;
    };

    uint64_t Shifted(uint64_t block) const { return uint64_t{Index[block] & ~CompressedBit} << Align; }

    uint64_t PositionOf(uint64_t block) const
    {
        const auto base = std::upper_bound(Bases.begin(), Bases.end(), block,
                                           [](uint64_t n, const Base& b) { return n < b.First; });
        return (base == Bases.begin() ? 0 : std::prev(base)->Start) + Shifted(block);
    }

    // Whether the set is form A: the index steps back to 0 into every later
    // part, each time right after a block near the end of its part.
    bool FormA(uint64_t blocks)
    {
        std::size_t part = 0;
        bool have = false;
        uint64_t last = 0;  // the last position in the current part that goes forward
        for (uint64_t block = 0; block < blocks; ++block) {
            const uint64_t position = Shifted(block);
            if (have && position == 0 && last < Files_.Bytes(part) && Files_.Bytes(part) - last <= BlockRoom(Align)) {
                // A boundary after the last part: the set has more parts
                // than there are files.
                if (part + 1 == Files_.Count()) {
                    LaterPartMissing = true;
                    break;
                }
                ++part;
                last = 0;
                continue;
            }
            if (position < Files_.Bytes(part) && (!have || position >= last)) {
                last = position;
                have = true;
            }
        }
        return Files_.Count() > 1 && part + 1 == Files_.Count();
    }

    void Note(uint64_t block, SectorFaultKind kind, uint64_t position)
    {
        Bad.push_back({block, static_cast<uint32_t>(Files_.PartAt(position)), kind});
    }

    // Checks every entry once and notes the blocks that cannot be read from
    // where their entries point.
    void Resolve()
    {
        const uint64_t blocks = ImageBytes / BlockBytes;
        const uint64_t dataStart = HeaderBytes + Index.size() * uint64_t{4};
        const bool formA = FormA(blocks);
        std::size_t part = 0;      // form A: the part the positions count in
        uint64_t start = 0;        // where that part starts in the concatenation
        bool have = false;
        uint64_t last = 0;         // the last sound block's position (concatenation)
        for (uint64_t block = 0; block < blocks; ++block) {
            const uint64_t shifted = Shifted(block);
            if (formA && have && shifted == 0 && part + 1 < Files_.Count() && last >= start &&
                last < Files_.End(part) && Files_.End(part) - last <= BlockRoom(Align)) {
                ++part;
                start = Files_.Start(part);
                Bases.push_back({block, start});
            }
            const uint64_t position = start + shifted;
            const uint64_t end = formA ? Files_.End(part) : Files_.Total();
            if (position >= end) {
                Note(block, SectorFaultKind::IndexPastEnd, std::min(position, end - 1));
                continue;
            }
            if (position < dataStart || (have && position < last)) {
                // Named after the part it would have followed on in.
                Note(block, SectorFaultKind::IndexBackwards, have ? last : 0);
                continue;
            }
            last = position;
            have = true;
        }
    }

    uint32_t Align;
    bool LaterPartMissing = false;
    std::vector<uint32_t> Index;
    std::vector<BadBlock> Bad;   // ascending by block
    std::vector<Base> Bases;     // ascending by first block
};

} // namespace

void OpenCsoSource(const ImageSourceLayout& layout, PartFiles& files, ImageSourceOpening& opening, bool readIndex)
{
    const auto badHeader = [&] {
        opening.Problem = ImageSourceProblem::BadHeader;
        const std::string& path = layout.Parts.front().Path;
        opening.Part = path.substr(path.rfind('/') + 1);
    };
    unsigned char header[HeaderBytes] = {};
    SectorFault fault;
    if (!files.Read(0, header, sizeof header, fault))
        return badHeader();
    const uint64_t bytes = Le64(header + 8);
    const uint32_t align = header[21];
    const uint64_t part1 = files.Bytes(0);
    // The index must lie inside part 1; so its size is bounded by the file's.
    if (bytes % ImageSource::BlockBytes != 0 || align > MaxAlign || bytes / ImageSource::BlockBytes >= part1 / 4)
        return badHeader();
    const uint64_t entries = bytes / ImageSource::BlockBytes + 1;
    if (HeaderBytes + entries * 4 > part1)
        return badHeader();
    if (!readIndex)
        return;
    // Read straight into the entries, then put in this machine's order: the
    // index is held once, 4 bytes a sector.
    std::vector<uint32_t> index(static_cast<std::size_t>(entries));
    if (!files.Read(HeaderBytes, index.data(), index.size() * 4, fault))
        return badHeader();
    for (uint32_t& entry : index)
        entry = Le32(reinterpret_cast<const unsigned char*>(&entry));
    auto source = std::make_unique<CsoSource>(layout, std::move(files), bytes, align, std::move(index));
    // A numbered set whose index reaches into the part after its last file
    // lacks that part: refused like a set with a part missing by name.
    const std::string& last = layout.Parts.back().Path;
    const auto lastName = ParseImagePartName(last.substr(last.rfind('/') + 1));
    if (source->LacksLaterPart() && lastName) {
        ImagePartName missing = *lastName;
        ++missing.Number;
        opening.Problem = ImageSourceProblem::MissingPart;
        opening.Part = missing.Text();
        return;
    }
    opening.Source = std::move(source);
}

} // namespace imagesource
