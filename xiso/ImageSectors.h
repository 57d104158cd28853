#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

    // Where a plain file holds the sectors one after another, for sending
    // them by reference: its descriptor (the source's own; read only with
    // positioned calls) and the file offset of sector 0.
    struct PlainFile {
        int Fd = -1;
        uint64_t Offset = 0;
    };
    virtual std::optional<PlainFile> Plain() const { return std::nullopt; }
};

// An image kept as one plain file, its file system at fileSystemOffset (0,
// or the partition of a full-disc image). Null when the file cannot be
// opened (errno says why).
std::unique_ptr<ImageSectors> OpenPlainImageSectors(const std::string& path, uint64_t fileSystemOffset);
