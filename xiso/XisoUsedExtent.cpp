/*
 * Measures how far into the file system the data in use reach. A visitor passed to WalkImage
 * raises one running end for the tables and files it is shown, and a reported problem marks the
 * result unsound. The end is then cut to the bytes the image holds.
 */
#include "xiso/XisoUsedExtent.h"

#include "xiso/XisoImage.h"
#include "xiso/XisoWalk.h"

#include <algorithm>

namespace {

constexpr uint64_t SectorBytes = 2048;
// The volume descriptor: one sector at 65,536.
constexpr uint64_t DescriptorEnd = 0x10000 + SectorBytes;

// Rounds the size up to whole sectors: sector 33 with 2049 bytes gives 67584 + 4096 = 71680.
// Widening before multiplying matters, since 32 bits would wrap from sector 2097152 on.
uint64_t SectorEnd(uint32_t startSector, uint32_t bytes)
{
    const uint64_t start = uint64_t{startSector} * SectorBytes;
    return start + (uint64_t{bytes} + SectorBytes - 1) / SectorBytes * SectorBytes;
}

class Measure : public XisoWalkVisitor {
public:
    uint64_t End = DescriptorEnd;
    bool Sound = true;

    bool EnterDirectory(const std::string&, const XisoEntry& entry) override
    {
        Note(entry.StartSector, entry.FileSize);
        return true;
    }
    void Listed(const std::string&, const XisoListing& subdirectories, const XisoListing& files) override
    {
        for (const XisoListing* list : {&subdirectories, &files})
            for (const XisoListedEntry& entry : *list)
                Note(entry.StartSector, entry.FileSize);
    }
    // Files are measured from the listing; nothing is opened.
    bool EnterFiles(const std::string&) override { return false; }
    void Problem(const XisoWalkProblem&) override { Sound = false; }

private:
    void Note(uint32_t startSector, uint32_t bytes)
    {
        // An empty entry occupies nothing, so its sector number must not raise the end.
        if (bytes != 0)
            End = std::max(End, SectorEnd(startSector, bytes));
    }
};

} // namespace

XisoUsedExtent MeasureUsedExtent(XisoImage& image)
{
    XisoUsedExtent extent;
    extent.FileSystemBytes = image.FileSystemBytes();
    if (!image.IsOpen()) {
        extent.Sound = false;
        return extent;
    }
    Measure measure;
    WalkImage(image, measure);
    image.ChangeDirectory("/");
    // A read that failed on the way closes the image: what was measured is short.
    extent.Sound = measure.Sound && image.IsOpen();
    // Compares the uncut end; after the min below, the overrun would no longer show.
    extent.RunsPastEnd = measure.End > extent.FileSystemBytes;
    extent.UsedBytes = std::min(measure.End, extent.FileSystemBytes);
    return extent;
}
