/*
 * Serves an image's file system by sector number on top of an ImageSource. OpenImageSectors opens
 * the source and hands it to SourceSectors, which shifts positions by the file system's offset and
 * bounds requests by the bytes after it. A failed read leaves its error number in Error, from
 * which Failure makes the text.
 */
#include "xiso/ImageSectors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

class SourceSectors : public ImageSectors {
public:
    SourceSectors(std::unique_ptr<ImageSource> source, uint64_t offset)
        : Source(std::move(source)), Offset(offset),
          FileSystem(Source->Bytes() > offset ? Source->Bytes() - offset : 0)
    {
    }

    uint64_t Bytes() const override { return FileSystem; }

    bool ReadSectors(uint64_t first, uint32_t count, uint8_t* into) override
    {
        const uint64_t start = first * SectorBytes;
        if (start > FileSystem) {
            Error = EINVAL;
            return false;
        }
        // A request over the end is cut short and still succeeds: with 5000 bytes, sectors 2 to 5
        // start at 4096 and read 904.
        const uint64_t wanted = std::min<uint64_t>(uint64_t{count} * SectorBytes, FileSystem - start);
        const SourceRead read = Source->Read(Offset + start, into, static_cast<std::size_t>(wanted));
        if (read.Got == wanted)
            return true;
        // A fault of a sector, or a file that shrank since it was opened.
        const SectorFault& fault = Source->LastFault();
        // read.Failed is tested first, because a short read without it sets no new fault and
        // LastFault may describe an earlier one.
        Error = read.Failed && fault.Kind == SectorFaultKind::SystemFailed && fault.Errno != 0 ? fault.Errno : EIO;
        return false;
    }

    std::string Failure() const override { return Error != 0 ? std::strerror(Error) : std::string(); }

    std::optional<PlainFile> PlainRange(uint64_t offset, uint64_t length) const override
    {
        int fd = -1;
        uint64_t fileOffset = 0;
        if (offset + length > FileSystem || !Source->PlainRange(Offset + offset, length, fd, fileOffset))
            return std::nullopt;
        return PlainFile{fd, fileOffset};
    }

private:
    // Must stay declared before FileSystem, whose initializer reads the size through it.
    std::unique_ptr<ImageSource> Source;
    uint64_t Offset;
    uint64_t FileSystem;
    int Error = 0;
};

} // namespace

std::unique_ptr<ImageSectors> OpenImageSectors(const std::string& path, uint64_t fileSystemOffset,
                                               ImageSourceOpening* opening)
{
    ImageSourceOpening opened = OpenImageSource(path);
    if (!opened.Source) {
        errno = opened.Errno != 0 ? opened.Errno : EINVAL;
        if (opening != nullptr)
            *opening = std::move(opened);
        return nullptr;
    }
    // The source moves into the sectors here, so the opening handed back has a null Source even on
    // success.
    auto sectors = std::make_unique<SourceSectors>(std::move(opened.Source), fileSystemOffset);
    if (opening != nullptr)
        *opening = std::move(opened);
    return sectors;
}
