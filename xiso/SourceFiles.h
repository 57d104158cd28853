#pragma once

// What the image sources share inside xiso/: the open part files, positioned
// reads of them, and a window over their concatenation from which the
// compressed sources take their blocks.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "xiso/ImageSource.h"

namespace imagesource {

struct FileRead {
    std::size_t Got = 0;
    int Errno = 0;  // the system's error, 0 when it ended at the file's end
};

// One positioned read of up to length bytes, retried where interrupted;
// short only at the end of the file or where the system fails.
FileRead ReadFileAt(int fd, uint64_t offset, void* buffer, std::size_t length);

uint32_t Le32(const unsigned char* p);
uint64_t Le64(const unsigned char* p);

// The descriptors of a source's parts, closed with it, and where each part
// starts in their concatenation.
class PartFiles {
public:
    PartFiles() = default;
    ~PartFiles();
    PartFiles(const PartFiles&) = delete;
    PartFiles& operator=(const PartFiles&) = delete;
    PartFiles(PartFiles&&) = default;

    void Add(int fd, uint64_t bytes);
    std::size_t Count() const { return Fds.size(); }
    int Fd(std::size_t part) const { return Fds[part]; }
    uint64_t Start(std::size_t part) const { return Starts[part]; }
    uint64_t Bytes(std::size_t part) const { return Sizes[part]; }
    uint64_t End(std::size_t part) const { return Starts[part] + Sizes[part]; }
    uint64_t Total() const { return Fds.empty() ? 0 : End(Fds.size() - 1); }
    // The part that holds a position of the concatenation (the last for one
    // at or past the end).
    std::size_t PartAt(uint64_t position) const;

    // Reads [position, position + length) of the concatenation; the fault's
    // part and kind (SystemFailed, or PastPartEnd for a part that read short)
    // when it cannot. The sector is the caller's to set.
    bool Read(uint64_t position, void* buffer, std::size_t length, SectorFault& fault) const;

private:
    std::vector<int> Fds;
    std::vector<uint64_t> Starts;
    std::vector<uint64_t> Sizes;
};

// A window over the concatenation of the parts: consecutive blocks are
// read in one call of WindowBytes, not one call each.
class ReadWindow {
public:
    static constexpr std::size_t WindowBytes = 256 * 1024;

    // length bytes at position of the concatenation (at most WindowBytes),
    // or nullptr with the fault (part and kind) when they cannot be read.
    const unsigned char* Get(const PartFiles& files, uint64_t position, std::size_t length, SectorFault& fault);
    std::size_t HeldBytes() const { return Buffer.capacity(); }

private:
    std::vector<unsigned char> Buffer;
    uint64_t Start = 0;
    std::size_t Length = 0;
};

// A source of 2048-byte blocks, each decoded on its own: the reads of any
// range go through whole blocks, the last one decoded kept for reads that
// take a part of it.
class BlockSource : public ImageSource {
public:
    explicit BlockSource(PartFiles files) : Files_(std::move(files)) {}
    SourceRead Read(uint64_t offset, void* buffer, std::size_t length) override;
    std::size_t HeldBytes() const override;

protected:
    // Decodes block (a sector of the image) into out (2048 bytes); false
    // with Fault set (kind, part; the sector is set by Read).
    virtual bool DecodeBlock(uint64_t block, unsigned char* out) = 0;
    // LZ4 data of length bytes that must give exactly one block.
    bool DecodeLz4(const unsigned char* data, std::size_t length, unsigned char* out, std::size_t part);

    PartFiles Files_;
    ReadWindow Window;

private:
    std::vector<unsigned char> Kept;
    uint64_t KeptBlock = ~uint64_t{0};
};

// The CSO and CCI sources, made from their opened parts; the layout names
// the files. A problem that makes the whole source unusable comes back in
// opening. Without readIndex only the headers are checked and no source is
// made.
void OpenCsoSource(const ImageSourceLayout& layout, PartFiles& files, ImageSourceOpening& opening, bool readIndex);
void OpenCciSource(const ImageSourceLayout& layout, PartFiles& files, ImageSourceOpening& opening, bool readIndex);

} // namespace imagesource
