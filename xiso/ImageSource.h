#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Where the image reader's bytes come from: the image as one run of bytes,
// whatever the files on disk are. A plain image is one file or a set of
// parts read as their concatenation; a CSO ("CISO" version 2) and a CCI
// ("CCIM") hold the image in 2048-byte blocks, each stored raw or
// LZ4-compressed, one or more parts each. Nothing is unpacked to disk: a
// compressed source holds its index (4 bytes a sector, and a bit a sector
// for the CSO's checks) and decodes the blocks as they are read.
//
// A source is told by what its first part holds, never by its name; the
// name only finds the parts of a set (ImagePartNames.h). Damaged or hostile
// files cannot make a source read outside its parts or write outside the
// caller's buffer: every index entry and length is checked before use, and a
// block that fails a check is a fault of its sector. Reading then stops at
// that sector; every other sector still reads.
//
// One instance belongs to one thread.

enum class ImageForm {
    Plain,  // the image's bytes as they are (XDVDFS at 0, or a full disc)
    Cso,    // "CISO" version 2, LZ4
    Cci,    // "CCIM", LZ4
};

// One file of a source.
struct ImageSourcePart {
    std::string Path;
    uint64_t Bytes = 0;  // the file's length
};

// Why a sector could not be read.
enum class SectorFaultKind : uint8_t {
    None,
    SystemFailed,       // the system reported an error reading the part (Errno)
    PastPartEnd,        // its data lie (partly) past the end of the part: a part cut short
    IndexPastEnd,       // its index entry points past the end of its part
    IndexBackwards,     // its index entry lies before the one before it where that is no part boundary
    LengthTooLarge,     // a compressed length larger than a block, or than the block's room
    BadCompressedData,  // LZ4 data that do not decode to exactly one block
};

struct SectorFault {
    SectorFaultKind Kind = SectorFaultKind::None;
    uint64_t Sector = 0;     // sector of the image (2048 bytes from its start)
    std::size_t Part = 0;    // index of the part that holds it (Parts())
    int Errno = 0;           // SystemFailed: the system's error

    explicit operator bool() const { return Kind != SectorFaultKind::None; }
};

struct SourceRead {
    std::size_t Got = 0;   // bytes delivered from the offset on
    bool Failed = false;   // stopped at a fault (LastFault()), not at the image's end
};

class ImageSource {
public:
    static constexpr uint32_t BlockBytes = 2048;

    virtual ~ImageSource() = default;

    ImageForm Form() const { return Kind; }
    const std::vector<ImageSourcePart>& Parts() const { return Files; }
    // Bytes of the image (what a plain image of it would hold).
    uint64_t Bytes() const { return ImageBytes; }
    // Bytes of the files on disk together.
    uint64_t FileBytes() const;

    // Up to length bytes of the image from offset: short at the image's end,
    // or (Failed) where a sector cannot be read, the bytes before it given.
    virtual SourceRead Read(uint64_t offset, void* buffer, std::size_t length) = 0;

    // Where [offset, offset + length) of the image lies as it is in one part
    // file, for sending straight from that file's descriptor: its descriptor
    // and the offset in it. Only plain sources have such ranges; false
    // otherwise, and for a range that crosses parts.
    virtual bool PlainRange(uint64_t offset, uint64_t length, int& fd, uint64_t& fileOffset) const;
    // The descriptor of a plain image of one file, else -1. It stays the
    // source's: read it with positioned calls only.
    virtual int SingleDescriptor() const { return -1; }

    // What stopped the last Read that failed; cleared by none.
    const SectorFault& LastFault() const { return Fault; }
    // Bytes of memory the source holds for its index and buffers.
    virtual std::size_t HeldBytes() const { return 0; }

protected:
    ImageForm Kind = ImageForm::Plain;
    std::vector<ImageSourcePart> Files;
    uint64_t ImageBytes = 0;
    SectorFault Fault;
};

// Why a source could not be opened.
enum class ImageSourceProblem {
    None,
    CannotOpen,     // a part cannot be opened or is no plain file (Errno; Part names it)
    MissingPart,    // a set with a part missing: Part is the missing part's file name
    PartsDoNotFit,  // a part that cannot follow the ones before it (Part names it): another form,
                    // a plain part of another size, a CSO part with a header of its own
    BadHeader,      // a CSO or CCI header (or index) that cannot be (Part names the file)
};

struct ImageSourceOpening {
    std::unique_ptr<ImageSource> Source;  // null when Problem is not None
    ImageSourceProblem Problem = ImageSourceProblem::None;
    std::string Part;   // the file name concerned
    int Errno = 0;
};

// What the image at path is, from its headers and the sizes of its parts,
// without reading an index (but a CSO set's, which tells a part missing
// after the last file): the set it belongs to when its name is a
// part's, the form its first part's bytes say, whether the parts fit
// together. Sizes holds the parts' files.
struct ImageSourceLayout {
    ImageForm Form = ImageForm::Plain;
    std::vector<ImageSourcePart> Parts;
    ImageSourceProblem Problem = ImageSourceProblem::None;
    std::string Part;
    int Errno = 0;
};
ImageSourceLayout InspectImageSource(const std::string& path);

// Opens the image at path: one file, or the whole set when its name is a
// part's (any part of the set names it). Never blocks on a pipe.
ImageSourceOpening OpenImageSource(const std::string& path);

// Whether the first bytes of a file (at least 24) say that it is a CSO or a
// CCI; a plain image is told by its volume descriptor (XisoImage).
bool LooksCompressedImage(const unsigned char* bytes, std::size_t length);
// Whether the plain file at path holds an image by its bytes: a CSO or CCI
// header at its start, or an XDVDFS volume descriptor at byte 65,536 or at
// that of a full disc. Reads a few bytes; never blocks on a pipe.
bool HoldsImage(const std::string& path);
