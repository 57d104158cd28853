/*
 * Makes CCI part files in two passes over the same sectors. The measuring pass compresses each
 * block, keeps just the lengths and cuts the image into parts; the stream pass later compresses a
 * part's blocks again and hands out its bytes. Both passes go through ReadZeroFilled and
 * AppendCciBlock, so an unchanged image comes to the same sizes. In the stream, Seek queues the
 * header, Produce refills Pending with a run of blocks and at last the index, and Read drains it.
 */
#include "xiso/CciPartStream.h"

#include "xiso/CciBlocks.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t SectorsARead = 512;  // 1 MiB of the image at a time

// Reads count sectors of the image from first on; past the image's end (a
// last sector cut short, the rounding up) zeros.
bool ReadZeroFilled(ImageSectors& image, uint64_t first, uint32_t count, std::vector<unsigned char>& into)
{
    into.assign(std::size_t{count} * CciBlockBytes, 0);
    // Rounded up, so a last sector cut short still counts: 5000 bytes are 3 sectors of 2048.
    const uint64_t have = (image.Bytes() + CciBlockBytes - 1) / CciBlockBytes;
    if (first >= have)
        return true;
    const uint32_t reading = static_cast<uint32_t>(std::min<uint64_t>(count, have - first));
    return image.ReadSectors(first, reading, into.data());
}

} // namespace

CciMeasure MeasureCciParts(ImageSectors& image, uint64_t bytes, uint64_t limit)
{
    CciMeasure measure;
    const uint64_t sectors = (bytes + CciBlockBytes - 1) / CciBlockBytes;
    std::vector<unsigned char> read;
    std::vector<unsigned char> encoded;
    std::vector<char> scratch;
    CciPartPlan part;
    part.FileBytes = CciHeaderBytes;
    for (uint64_t at = 0; at < sectors;) {
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(SectorsARead, sectors - at));
        if (!ReadZeroFilled(image, at, count, read)) {
            measure.Failed = true;
            return measure;
        }
        for (uint32_t i = 0; i < count; ++i) {
            // Asked before the block is added, so the block at hand becomes the first of the next
            // part.
            if (CciPartFull(part.FileBytes, part.Sectors, limit)) {
                // FileBytes leaves the index out until the part is closed; then 4 bytes a sector
                // and 4 for the end entry come on top, 16 bytes for 3 sectors.
                part.FileBytes += 4 * (part.Sectors + 1);
                measure.Parts.push_back(part);
                part = CciPartPlan{at + i, 0, CciHeaderBytes};
            }
            encoded.clear();
            AppendCciBlock(read.data() + std::size_t{i} * CciBlockBytes, scratch, encoded);
            part.FileBytes += encoded.size();
            ++part.Sectors;
        }
        at += count;
    }
    if (part.Sectors > 0) {
        part.FileBytes += 4 * (part.Sectors + 1);
        measure.Parts.push_back(part);
    }
    return measure;
}

// Takes the index's length off the measured size to find where it starts: 1000 bytes with 9
// sectors put it at 960. The image is held by reference and must outlive the stream.
CciPartStream::CciPartStream(ImageSectors& image, const CciPartPlan& part)
    : Image(image), Part(part), IndexOffset(part.FileBytes - 4 * (part.Sectors + 1))
{
    Seek(0);
}

bool CciPartStream::Seek(uint64_t offset)
{
    // The part's very end is allowed; Read then returns 0. A refused offset leaves the stream
    // where it was.
    if (offset > Part.FileBytes)
        return false;
    Made = 0;
    NextSector = 0;
    IndexMade = false;
    Index.clear();
    // A full part's index is 8 MiB: held at its size, never grown by doubling.
    Index.reserve(static_cast<std::size_t>(Part.Sectors + 1));
    const auto header = CciHeader(Part.Sectors, IndexOffset);
    Pending.assign(header.begin(), header.end());
    PendingAt = 0;
    Made = Pending.size();
    Position_ = 0;
    Failure_.clear();
    // The bytes before offset are made and dropped.
    while (Position_ < offset) {
        if (PendingAt == Pending.size() && !Produce())
            return false;
        const uint64_t drop = std::min<uint64_t>(offset - Position_, Pending.size() - PendingAt);
        PendingAt += static_cast<std::size_t>(drop);
        Position_ += drop;
    }
    return true;
}

long CciPartStream::Read(void* buffer, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size && Position_ < Part.FileBytes) {
        // One call may use up several fills of Pending, so a count short of size means the part's
        // end.
        if (PendingAt == Pending.size() && !Produce())
            return -1;
        const std::size_t count = std::min(size - done, Pending.size() - PendingAt);
        std::memcpy(out + done, Pending.data() + PendingAt, count);
        PendingAt += count;
        done += count;
        Position_ += count;
    }
    return static_cast<long>(done);
}

bool CciPartStream::Produce()
{
    Pending.clear();
    PendingAt = 0;
    if (NextSector < Part.Sectors) {
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(SectorsARead, Part.Sectors - NextSector));
        if (!ReadZeroFilled(Image, Part.FirstSector + NextSector, count, Sectors)) {
            Failure_ = Image.Failure();
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const std::size_t before = Pending.size();
            const bool compressed = AppendCciBlock(Sectors.data() + std::size_t{i} * CciBlockBytes, Scratch, Pending);
            // Made still counts the bytes before this run, so adding before gives the block's
            // offset in the part: with 32 made, a first block of 1000 bytes puts the second at
            // 1032.
            Index.push_back(CciIndexEntry(Made + before, compressed));
        }
        NextSector += count;
        Made += Pending.size();
        // Blocks that no longer fit before the measured index: the image changed.
        if (Made > IndexOffset) {
            Failure_.clear();
            return false;
        }
        return true;
    }
    // Blocks that came out shorter than measured end up here; the header already sent names
    // IndexOffset, so the index cannot go elsewhere.
    if (IndexMade || Made != IndexOffset) {
        Failure_.clear();
        return false;
    }
    Index.push_back(CciIndexEntry(IndexOffset, false));
    for (const uint32_t entry : Index)
        for (int i = 0; i < 4; ++i)
            Pending.push_back(static_cast<unsigned char>(entry >> (8 * i)));
    IndexMade = true;
    Made += Pending.size();
    return true;
}
