// A CCI ("CCIM") as an image source.
//
// Every part is a complete CCI for its run of sectors: a 32-byte header
// (the part's uncompressed size, where its index lies), the blocks, then the
// index, one entry a block and one for the end (equal to the index offset);
// position = (entry & 0x7FFFFFFF) << alignment, bit 31 set for an LZ4 block
// (a pad count of 0 to 3, the LZ4 data, that many zeros), clear for a block
// stored raw. A block's span is the distance to the next entry. A part whose
// index is not all there (a part cut short) still counts its sectors, which
// then all fail to read.

#include <algorithm>
#include <cstring>

#include "xiso/SourceFiles.h"

namespace imagesource {

namespace {

constexpr std::size_t HeaderBytes = 32;
constexpr uint32_t CompressedBit = 0x80000000u;
constexpr uint32_t MaxAlign = 16;

struct CciPart {
    uint64_t FirstSector = 0;
    uint64_t Sectors = 0;
    uint64_t IndexOffset = 0;
    uint32_t Align = 2;
    bool IndexRead = false;        // false: its sectors cannot be read
    std::vector<uint32_t> Index;   // Sectors + 1 entries
};

class CciSource : public BlockSource {
public:
    CciSource(const ImageSourceLayout& layout, PartFiles files, std::vector<CciPart> parts)
        : BlockSource(std::move(files)), Runs(std::move(parts))
    {
        Kind = ImageForm::Cci;
        Files = layout.Parts;
        ImageBytes = Runs.empty() ? 0 : (Runs.back().FirstSector + Runs.back().Sectors) * BlockBytes;
    }

    std::size_t HeldBytes() const override
    {
        std::size_t bytes = BlockSource::HeldBytes() + Runs.capacity() * sizeof(CciPart);
        for (const CciPart& run : Runs)
            bytes += run.Index.capacity() * sizeof(uint32_t);
        return bytes;
    }

protected:
    bool DecodeBlock(uint64_t block, unsigned char* out) override
    {
        const auto run = std::upper_bound(Runs.begin(), Runs.end(), block,
                                          [](uint64_t n, const CciPart& p) { return n < p.FirstSector; });
        const std::size_t part = static_cast<std::size_t>(std::prev(run) - Runs.begin());
        const CciPart& cci = Runs[part];
        Fault.Part = part;
        if (!cci.IndexRead) {
            Fault.Kind = SectorFaultKind::PastPartEnd;
            return false;
        }
        const uint64_t i = block - cci.FirstSector;
        const uint32_t entry = cci.Index[i];
        const uint64_t position = uint64_t{entry & ~CompressedBit} << cci.Align;
        const uint64_t next = uint64_t{cci.Index[i + 1] & ~CompressedBit} << cci.Align;
        if (position > cci.IndexOffset || next > cci.IndexOffset) {
            Fault.Kind = SectorFaultKind::IndexPastEnd;
            return false;
        }
        if (position < HeaderBytes || next < position) {
            Fault.Kind = SectorFaultKind::IndexBackwards;
            return false;
        }
        const uint64_t span = next - position;
        const uint64_t at = Files_.Start(part) + position;
        if ((entry & CompressedBit) == 0) {
            // Raw blocks follow one another: exactly one block's room.
            if (span != BlockBytes) {
                Fault.Kind = SectorFaultKind::LengthTooLarge;
                return false;
            }
            const unsigned char* raw = Window.Get(Files_, at, BlockBytes, Fault);
            if (raw == nullptr)
                return false;
            std::memcpy(out, raw, BlockBytes);
            return true;
        }
        if (span < 2 || span > BlockBytes + 4) {
            Fault.Kind = span < 2 ? SectorFaultKind::BadCompressedData : SectorFaultKind::LengthTooLarge;
            return false;
        }
        const unsigned char* data = Window.Get(Files_, at, static_cast<std::size_t>(span), Fault);
        if (data == nullptr)
            return false;
        const uint8_t pad = data[0];
        if (pad > 3 || span < uint64_t{1} + pad + 1) {
            Fault.Kind = SectorFaultKind::BadCompressedData;
            return false;
        }
        const std::size_t length = static_cast<std::size_t>(span - 1 - pad);
        if (length > BlockBytes) {
            Fault.Kind = SectorFaultKind::LengthTooLarge;
            return false;
        }
        return DecodeLz4(data + 1, length, out, part);
    }

private:
    std::vector<CciPart> Runs;
};

} // namespace

void OpenCciSource(const ImageSourceLayout& layout, PartFiles& files, ImageSourceOpening& opening, bool readIndex)
{
    std::vector<CciPart> runs;
    uint64_t sectors = 0;
    for (std::size_t part = 0; part < files.Count(); ++part) {
        const std::string& path = layout.Parts[part].Path;
        unsigned char header[HeaderBytes] = {};
        SectorFault fault;
        CciPart run;
        const uint64_t size = files.Bytes(part);
        if (!files.Read(files.Start(part), header, sizeof header, fault) || Le32(header + 4) != HeaderBytes ||
            Le64(header + 8) % ImageSource::BlockBytes != 0 || header[29] > MaxAlign ||
            Le64(header + 8) / ImageSource::BlockBytes > (uint64_t{1} << 40)) {
            opening.Problem = ImageSourceProblem::BadHeader;
            opening.Part = path.substr(path.rfind('/') + 1);
            return;
        }
        run.FirstSector = sectors;
        run.Sectors = Le64(header + 8) / ImageSource::BlockBytes;
        run.IndexOffset = Le64(header + 16);
        run.Align = header[29];
        sectors += run.Sectors;
        // An index that is not all inside the part: the part was cut short.
        const uint64_t entries = run.Sectors + 1;
        if (readIndex && run.IndexOffset >= HeaderBytes && run.IndexOffset <= size && entries <= (size - run.IndexOffset) / 4) {
            // Straight into the entries, then put in this machine's order.
            run.Index.resize(static_cast<std::size_t>(entries));
            if (files.Read(files.Start(part) + run.IndexOffset, run.Index.data(), run.Index.size() * 4, fault)) {
                for (uint32_t& entry : run.Index)
                    entry = Le32(reinterpret_cast<const unsigned char*>(&entry));
                run.IndexRead = true;
            } else {
                run.Index = {};
            }
        }
        runs.push_back(std::move(run));
    }
    if (!readIndex)
        return;
    opening.Source = std::make_unique<CciSource>(layout, std::move(files), std::move(runs));
}

} // namespace imagesource
