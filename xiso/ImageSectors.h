#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "xiso/ImageSource.h"

// The sectors of an image's file system, read by number: what the parts of
// an image sent whole to the Xbox are cut from. Sector 0 is the file
// system's first (the partition's, in a full-disc image).
class ImageSectors {
public:
    static constexpr uint32_t SectorBytes = 2048;

    virtual ~ImageSectors() = default;

    // Bytes of the file system (the last sector may be short).
    virtual uint64_t Bytes() const = 0;
    // Reads count sectors from first on into into (count x SectorBytes
    // bytes; what lies past Bytes() is left as it was). False when they
    // cannot be read (Failure says why).
    virtual bool ReadSectors(uint64_t first, uint32_t count, uint8_t* into) = 0;
    // The system's text for the last failure, or "".
    virtual std::string Failure() const { return {}; }

    // Where [offset, offset + length) of the file system (bytes from its
    // start) lies as it is in one plain file, for sending it by reference:
    // that file's descriptor (the source's own; read only with positioned
    // calls) and the offset in it. None for compressed sources and for a
    // range that crosses the files of a set.
    struct PlainFile {
        int Fd = -1;
        uint64_t Offset = 0;
    };
    virtual std::optional<PlainFile> PlainRange(uint64_t /*offset*/, uint64_t /*length*/) const
    {
        return std::nullopt;
    }
};

// The image at path in any of its forms (one plain file, a set of parts, a
// CSO or a CCI, ImageSource.h), its file system at fileSystemOffset (0, or
// the partition of a full-disc image). Null when it cannot be opened (errno
// says why; opening states the source's own problem).
std::unique_ptr<ImageSectors> OpenImageSectors(const std::string& path, uint64_t fileSystemOffset,
                                               ImageSourceOpening* opening = nullptr);
