#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "xiso/ImageSectors.h"

// An image's sectors compressed on the way into CCI parts, for a copy that
// makes them at the destination: nothing is written on this side. A part's
// header comes first and tells where its index starts, so the parts are
// measured once beforehand (every block compressed, the parts cut as any CCI
// writer cuts them, CciBlocks.h); the copy then makes each part again as a
// stream, header, blocks and index, which comes to the measured bytes when
// the image is unchanged. Compression is deterministic, so a part can be made
// again from any byte of it (a resumed copy).

struct CciPartPlan {
    uint64_t FirstSector = 0;  // of the file system
    uint64_t Sectors = 0;
    uint64_t FileBytes = 0;    // the part's file: header, blocks, index
};

struct CciMeasure {
    std::vector<CciPartPlan> Parts;
    bool Failed = false;  // a sector could not be read (the sectors' Failure says why)
};

// Cuts the first bytes of image (rounded up to whole sectors; what lies
// past the image's end is zeros) into parts of at most limit bytes.
CciMeasure MeasureCciParts(ImageSectors& image, uint64_t bytes, uint64_t limit);

// One part's file made as a stream.
class CciPartStream {
public:
    CciPartStream(ImageSectors& image, const CciPartPlan& part);

    // Starts again at byte offset of the part (its blocks made again up to there).
    bool Seek(uint64_t offset);
    // Up to size bytes of the part from the position on; 0 at its end, -1
    // when a sector cannot be read or the part does not come to the bytes
    // measured (the image changed since).
    long Read(void* buffer, std::size_t size);
    uint64_t Position() const { return Position_; }
    // Why the last Read failed: the system's text, or "" when the part came
    // out other than measured.
    std::string Failure() const { return Failure_; }

private:
    // Makes the next bytes of the part into Pending; false on a failure.
    bool Produce();

    ImageSectors& Image;
    CciPartPlan Part;
    uint64_t IndexOffset = 0;
    uint64_t Made = 0;        // bytes of the part made into Pending so far
    uint64_t NextSector = 0;  // of the part, to be made next
    bool IndexMade = false;
    std::vector<uint32_t> Index;
    std::vector<unsigned char> Pending;
    std::size_t PendingAt = 0;
    std::vector<unsigned char> Sectors;
    std::vector<char> Scratch;
    uint64_t Position_ = 0;
    std::string Failure_;
};
