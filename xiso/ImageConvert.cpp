/*
 * Writes an image out again as plain, CSO or CCI files, in one piece or split. ConvertImage reads
 * the source in runs and drives one Converter: Begin once, Take for each run in order, then End.
 * The converters append through PartFile, which buffers, and put in afterwards the headers or
 * indexes that depend on the compressed lengths. A step that fails fills in the shared
 * ConvertResult and returns false; the files listed in its Parts are then deleted.
 */
#include "xiso/ImageConvert.h"

#include "xiso/CciBlocks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <lz4.h>

namespace {

constexpr uint32_t Block = ImageSource::BlockBytes;
constexpr uint32_t CompressedBit = 0x80000000u;
// Serves as the size of a read and as the fill at which a part's buffer is written out. It is a
// whole number of blocks (512 of 2048 bytes), so each run starts on a block's edge.
constexpr std::size_t ReadBytes = 1024 * 1024;

// Lowest byte first whatever the machine's order: 0x12345678 becomes 78 56 34 12.
void Le32At(unsigned char* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

void Le64At(unsigned char* out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

// One part being written: a new file (never one that is there), written
// through a buffer, with positioned writes for what is put in place later.
class PartFile {
public:
    // Closes without flushing: what is still in Pending is dropped, so a finished part has to go
    // through Close.
    ~PartFile()
    {
        if (Fd >= 0)
            ::close(Fd);
    }

    bool Create(const std::string& path, ConvertResult& result)
    {
        Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Fd < 0) {
            result.Failure = errno == EEXIST ? ConvertFailure::TargetExists : ConvertFailure::CannotWrite;
            result.Path = path;
            result.Errno = errno;
            return false;
        }
        Path = path;
        // Listed only once this call has created it, so the clean-up after a failure cannot delete
        // a file that was there before.
        result.Parts.push_back(path);
        return true;
    }

    // Counts buffered bytes too, which makes it the offset where the next appended byte will lie;
    // the indexes take their positions from it.
    uint64_t Size() const { return Written + Pending.size(); }

    // True may mean no more than buffered; an error of the disk can show up in a later Write,
    // PutAt or Close.
    bool Write(const void* bytes, std::size_t length, ConvertResult& result)
    {
        const auto* from = static_cast<const unsigned char*>(bytes);
        Pending.insert(Pending.end(), from, from + length);
        return Pending.size() < ReadBytes || Flush(result);
    }

    bool Zeros(std::size_t length, ConvertResult& result)
    {
        Pending.resize(Pending.size() + length, 0);
        return Pending.size() < ReadBytes || Flush(result);
    }

    bool PadTo(uint64_t unit, ConvertResult& result)
    {
        // The outer remainder turns a full unit into nothing: for unit 4, size 10 gets 2 zeros and
        // size 8 gets none.
        return Zeros(static_cast<std::size_t>((unit - Size() % unit) % unit), result);
    }

    bool PutAt(uint64_t offset, const void* bytes, std::size_t length, ConvertResult& result)
    {
        // The placeholder zeros may still be in Pending and would overwrite these bytes if they
        // were flushed afterwards. pwrite leaves the file's own offset alone, so later appends go
        // on at the end.
        if (!Flush(result))
            return false;
        const auto* from = static_cast<const unsigned char*>(bytes);
        for (std::size_t done = 0; done < length;) {
            const ssize_t n = ::pwrite(Fd, from + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            // A write of 0 bytes counts as a failure too, or the loop might never end.
            if (n <= 0)
                return Failed(result);
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool Close(ConvertResult& result)
    {
        // A second Close does nothing and succeeds; CsoConverter::End relies on this when it goes
        // over all its parts.
        if (Fd < 0)
            return true;
        if (!Flush(result))
            return false;
        const int fd = Fd;
        // Given up before the close, so the destructor does not close the same descriptor again,
        // even when close reports an error.
        Fd = -1;
        return ::close(fd) == 0 || Failed(result);
    }

private:
    bool Flush(ConvertResult& result)
    {
        for (std::size_t done = 0; done < Pending.size();) {
            const ssize_t n = ::write(Fd, Pending.data() + done, Pending.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Failed(result);
            done += static_cast<std::size_t>(n);
        }
        // Moved from Pending to Written only when all of it is out, so Size stays the same across
        // a flush.
        Written += Pending.size();
        Pending.clear();
        return true;
    }

    bool Failed(ConvertResult& result)
    {
        result.Failure = ConvertFailure::CannotWrite;
        result.Path = Path;
        result.Errno = errno != 0 ? errno : EIO;
        return false;
    }

    int Fd = -1;
    std::string Path;
    uint64_t Written = 0;
    std::vector<unsigned char> Pending;
};

// A block's LZ4 data when they come under limit bytes; 0 for a block to
// store raw.
int Compress(const unsigned char* block, char* out, int capacity, int limit)
{
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(block), out, Block, capacity);
    return n > 0 && n < limit ? n : 0;
}

// The steps common to the three forms. Result is the caller's and must outlive the converter;
// Packed has LZ4's worst-case size for a block, so compression does not fail for want of room.
class Converter {
public:
    Converter(const std::string& folder, const std::string& name, const ConvertOptions& options, ConvertResult& result)
        : Folder(folder), Name(name), Options(options), Result(result), Packed(LZ4_compressBound(Block))
    {
    }

    virtual ~Converter() = default;
    virtual bool Begin(uint64_t imageBytes) = 0;
    // Whole blocks of the image, or (plain) any bytes.
    virtual bool Take(const unsigned char* bytes, std::size_t length) = 0;
    virtual bool End() = 0;

protected:
    // Parts are numbered from 1, as the new one is counted before its path is made. The part
    // before is not closed here; that is left to the caller.
    bool NextPart()
    {
        Parts.push_back(std::make_unique<PartFile>());
        return Parts.back()->Create(
            ConvertedPartPath(Folder, Name, Options.To, Options.Split, static_cast<unsigned>(Parts.size())), Result);
    }
    PartFile& Current() { return *Parts.back(); }
    uint64_t PartBytes(uint64_t standard) const { return Options.PartBytes != 0 ? Options.PartBytes : standard; }

    std::string Folder;
    std::string Name;
    ConvertOptions Options;
    ConvertResult& Result;
    std::vector<std::unique_ptr<PartFile>> Parts;
    std::vector<char> Packed;
};

class PlainConverter : public Converter {
public:
    using Converter::Converter;
    bool Begin(uint64_t) override { return NextPart(); }
    bool Take(const unsigned char* bytes, std::size_t length) override
    {
        const uint64_t limit = Options.Split ? PartBytes(ConvertOptions::SplitBytes) : UINT64_MAX;
        while (length > 0) {
            // The next part is opened only when more bytes are there, so an image that ends
            // exactly at the limit leaves no empty part behind it.
            if (Current().Size() >= limit && !(Current().Close(Result) && NextPart()))
                return false;
            // Fills the part up to the limit and leaves the rest to the next turn: limit 10, size
            // 7 and 5 bytes to write give 3 here and 2 in the next part.
            const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(length, limit - Current().Size()));
            if (!Current().Write(bytes, piece, Result))
                return false;
            bytes += piece;
            length -= piece;
        }
        return true;
    }
    bool End() override { return Current().Close(Result); }
};

// Form A when split: each later part starts its positions at 0, right
// after the block that reached the split point.
class CsoConverter : public Converter {
public:
    using Converter::Converter;
    bool Begin(uint64_t imageBytes) override
    {
        Blocks = imageBytes / Block;
        if (!NextPart())
            return false;
        unsigned char header[24] = {};
        std::memcpy(header, "CISO", 4);
        Le32At(header + 4, 24);
        Le64At(header + 8, imageBytes);
        Le32At(header + 16, Block);
        header[20] = 2;
        // The shift CsoSource reads back from this byte. Entries are positions >> 2, so each block
        // has to start at a multiple of 4.
        header[21] = 2;
        Index.reserve(static_cast<std::size_t>(Blocks + 1));
        // The index's length is known from the start, its entries only after compression, so zeros
        // hold its place: with 3 blocks, 24 + 16 bytes put the first block at 40.
        return Current().Write(header, sizeof header, Result) && Current().Zeros(static_cast<std::size_t>((Blocks + 1) * 4), Result);
    }
    bool Take(const unsigned char* bytes, std::size_t length) override
    {
        for (std::size_t at = 0; at < length; at += Block) {
            const unsigned char* block = bytes + at;
            // Up to 2035 bytes are kept compressed; with the 4-byte length and the padding that
            // makes 2040, still less than the 2048 of a raw block.
            const int n = Compress(block, Packed.data(), static_cast<int>(Packed.size()), static_cast<int>(Block) - 12);
            const uint64_t position = Current().Size();
            // Taken before the block is written. Position 40 gives entry 10, or 0x8000000A when
            // compressed.
            Index.push_back(static_cast<uint32_t>(position >> 2) | (n > 0 ? CompressedBit : 0));
            unsigned char length4[4];
            Le32At(length4, static_cast<uint32_t>(n));
            const bool written = n > 0 ? Current().Write(length4, 4, Result) && Current().Write(Packed.data(), n, Result) &&
                                             Current().PadTo(4, Result)
                                       : Current().Write(block, Block, Result);
            if (!written)
                return false;
            // Looked at after the block, so a part runs a little over the split point. The last
            // block starts no new part. The padding is small enough for CsoSource to still find
            // the block near its part's end and take the step back to 0 as a boundary.
            if (Options.Split && Current().Size() >= PartBytes(ConvertOptions::SplitBytes) && Index.size() < Blocks &&
                !(Current().PadTo(0x400, Result) && NextPartKeepingFirst()))
                return false;
        }
        return true;
    }
    bool End() override
    {
        // The end entry is taken before the padding, so it marks the end of the last block and not
        // of the file; like the others it counts from the start of the current part.
        Index.push_back(static_cast<uint32_t>(Current().Size() >> 2));
        if (!Current().PadTo(0x400, Result))
            return false;
        std::vector<unsigned char> index(Index.size() * 4);
        for (std::size_t i = 0; i < Index.size(); ++i)
            Le32At(index.data() + i * 4, Index[i]);
        // Every later part is closed; the first holds the index.
        if (!Parts.front()->PutAt(24, index.data(), index.size(), Result))
            return false;
        for (auto& part : Parts)
            if (!part->Close(Result))
                return false;
        return true;
    }

private:
    bool NextPartKeepingFirst()
    {
        // With one part so far, the current one is the first; it stays open because End still has
        // to put the index into it.
        if (Parts.size() > 1 && !Current().Close(Result))
            return false;
        return NextPart();
    }

    uint64_t Blocks = 0;
    std::vector<uint32_t> Index;
};

// Every part a CCI of its own; its header and index go in when it is done.
class CciConverter : public Converter {
public:
    using Converter::Converter;
    bool Begin(uint64_t) override { return StartPart(); }
    bool Take(const unsigned char* bytes, std::size_t length) override
    {
        const uint64_t limit = Options.Split ? PartBytes(ConvertOptions::CciPartLimit) : UINT64_MAX;
        for (std::size_t at = 0; at < length; at += Block) {
            // The same test, on the same counts, as in MeasureCciParts, so both cut an image alike
            // for the same limit. It comes before the block, which then goes into the new part.
            if (CciPartFull(Current().Size(), Index.size(), limit) && !(EndPart() && StartPart()))
                return false;
            Encoded.clear();
            const bool compressed = AppendCciBlock(bytes + at, Packed, Encoded);
            Index.push_back(CciIndexEntry(Current().Size(), compressed));
            if (!Current().Write(Encoded.data(), Encoded.size(), Result))
                return false;
        }
        return true;
    }
    bool End() override { return EndPart(); }

private:
    // Emptying the index makes the entries count from this part alone. The header needs the sector
    // count and the index offset, so zeros stand in for it until EndPart.
    bool StartPart()
    {
        Index.clear();
        return NextPart() && Current().Zeros(CciHeaderBytes, Result);
    }
    bool EndPart()
    {
        const uint64_t indexOffset = Current().Size();
        // Counted before the end entry is added, which is no sector. An image of no bytes still
        // gets a part: the header and that one entry.
        const uint64_t sectors = Index.size();
        Index.push_back(CciIndexEntry(indexOffset, false));
        std::vector<unsigned char> index(Index.size() * 4);
        for (std::size_t i = 0; i < Index.size(); ++i)
            Le32At(index.data() + i * 4, Index[i]);
        const auto header = CciHeader(sectors, indexOffset);
        return Current().Write(index.data(), index.size(), Result) &&
               Current().PutAt(0, header.data(), header.size(), Result) && Current().Close(Result);
    }

    std::vector<uint32_t> Index;
    std::vector<unsigned char> Encoded;
};

const char* Extension(ImageForm form)
{
    switch (form) {
    case ImageForm::Plain:
        return "iso";
    case ImageForm::Cso:
        return "cso";
    case ImageForm::Cci:
        return "cci";
    }
    return "iso";
}

} // namespace

// Folder "/a", name "b" and part 2 of a split CSO give "/a/b.2.cso"; unsplit, the number is left
// out. An empty folder gives the bare file name, and "/" gets no second slash.
std::string ConvertedPartPath(const std::string& folder, const std::string& name, ImageForm to, bool split,
                              unsigned part)
{
    const std::string file = split ? name + "." + std::to_string(part) + "." + Extension(to)
                                   : name + "." + Extension(to);
    return folder.empty() ? file : (folder == "/" ? "/" + file : folder + "/" + file);
}

ConvertResult ConvertImage(ImageSource& source, const std::string& folder, const std::string& name,
                           const ConvertOptions& options, const std::function<void(uint64_t)>& progress,
                           std::stop_token stop)
{
    ConvertResult result;
    const uint64_t bytes = source.Bytes();
    // CSO and CCI hold whole blocks: an image that ends inside a sector is
    // held with that sector filled up with zeros.
    const uint64_t held = options.To == ImageForm::Plain ? bytes : (bytes + Block - 1) / Block * Block;
    std::unique_ptr<Converter> converter;
    switch (options.To) {
    case ImageForm::Plain:
        converter = std::make_unique<PlainConverter>(folder, name, options, result);
        break;
    case ImageForm::Cso:
        converter = std::make_unique<CsoConverter>(folder, name, options, result);
        break;
    case ImageForm::Cci:
        converter = std::make_unique<CciConverter>(folder, name, options, result);
        break;
    }
    bool ok = converter->Begin(held);
    // One block more than a read, as room for the zeros that fill up the last sector.
    std::vector<unsigned char> buffer(ReadBytes + Block);
    while (ok && result.Bytes < bytes) {
        // Stopping is looked at between runs, and ends like a failure: the parts made so far are
        // deleted.
        if (stop.stop_requested()) {
            result.Failure = ConvertFailure::Stopped;
            ok = false;
            break;
        }
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(ReadBytes, bytes - result.Bytes));
        const SourceRead read = source.Read(result.Bytes, buffer.data(), want);
        if (read.Failed || read.Got != want) {
            result.Failure = ConvertFailure::BadSector;
            result.Fault = source.LastFault();
            // A read that came short without failing gets a fault made here, at the sector where
            // the bytes ran out: 1048576 bytes done and 5000 got name sector 514.
            if (!read.Failed)
                result.Fault = {SectorFaultKind::PastPartEnd, (result.Bytes + read.Got) / Block,
                                source.Parts().empty() ? 0 : source.Parts().size() - 1, 0};
            ok = false;
            break;
        }
        std::size_t taken = want;
        // Only the last run can end inside a sector: for 5000 bytes held is 6144, and 1144 zeros
        // are added. Result.Bytes goes on counting the source's bytes without them.
        if (result.Bytes + want == bytes && held > bytes) {
            std::memset(buffer.data() + want, 0, static_cast<std::size_t>(held - bytes));
            taken += static_cast<std::size_t>(held - bytes);
        }
        ok = converter->Take(buffer.data(), taken);
        result.Bytes += want;
        if (ok && progress)
            progress(result.Bytes);
    }
    if (ok)
        ok = converter->End();
    // Closes whatever a failed run left open, before the files are deleted.
    converter.reset();
    if (!ok) {
        // If part 3 turns out to exist already, parts 1 and 2 go and the file found there stays.
        for (const std::string& part : result.Parts)
            ::unlink(part.c_str());
        result.Parts.clear();
    }
    return result;
}
