/*
 * Opens an image held in one file or a numbered set and gives its bytes back as one continuous
 * stream, whatever form the files have. FindParts lists the files, OpenLayout opens them and
 * checks that they fit together, and the first file's form then decides the source. PlainSource
 * reads the files directly, while BlockSource gets its bytes block by block from DecodeBlock.
 * PartFiles owns the descriptors and maps positions in the joined files to a part; ReadWindow
 * buffers larger runs on top of it.
 */
#include "xiso/ImageSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lz4.h>

#include "xiso/ImagePartNames.h"
#include "xiso/SourceFiles.h"

using namespace imagesource;

namespace {

constexpr std::size_t HeadBytes = 32;

// A head too short for its fields counts as plain, and so does a CISO whose version byte at 20 is
// not 2 or whose block size differs from BlockBytes.
ImageForm FormOf(const unsigned char* head, std::size_t got)
{
    if (got >= 24 && std::memcmp(head, "CISO", 4) == 0 && Le32(head + 16) == ImageSource::BlockBytes && head[20] == 2)
        return ImageForm::Cso;
    if (got >= HeadBytes && std::memcmp(head, "CCIM", 4) == 0 && Le32(head + 24) == ImageSource::BlockBytes)
        return ImageForm::Cci;
    return ImageForm::Plain;
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The names of a folder's entries; empty when it cannot be read.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

// Not blocking on open: a FIFO given as an image must not hang us.
int OpenPart(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// A plain file's length; for anything else what seeking to its end says.
uint64_t LengthOf(int fd, bool& regular)
{
    struct stat st {};
    regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular)
        return static_cast<uint64_t>(st.st_size);
    // A block device reports st_size 0, so its end is found by seeking; a pipe cannot seek and
    // gets length 0. The moved file offset does not matter to the pread calls.
    off_t end = ::lseek(fd, 0, SEEK_END);
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

// The image's files: the set's parts when the name is a part's, else the
// file alone.
bool FindParts(const std::string& path, ImageSourceLayout& layout)
{
    const std::string name = FileNameOf(path);
    const auto part = ParseImagePartName(name);
    if (!part) {
        layout.Parts.push_back({path, 0});
        return true;
    }
    // A path that names one part stands for the whole set, so opening Game.2.iso starts at
    // Game.1.iso.
    const std::string folder = FolderOf(path);
    const ImageSetNames set = FindImageSetNames(FolderNames(folder), *part);
    if (!set.Missing.empty()) {
        layout.Problem = ImageSourceProblem::MissingPart;
        layout.Part = set.Missing;
        return false;
    }
    if (set.Parts.empty()) {
        // The folder could not be read, or the file is not there.
        layout.Problem = ImageSourceProblem::CannotOpen;
        layout.Part = name;
        layout.Errno = ENOENT;
        return false;
    }
    for (const std::string& partName : set.Parts)
        layout.Parts.push_back({JoinPath(folder, partName), 0});
    return true;
}

// Opens the layout's parts, notes their sizes and the form of the first,
// and checks that the others can follow it.
bool OpenLayout(const std::string& path, ImageSourceLayout& layout, PartFiles& files)
{
    if (!FindParts(path, layout))
        return false;
    const bool set = layout.Parts.size() > 1 || ParseImagePartName(FileNameOf(path)).has_value();
    for (std::size_t i = 0; i < layout.Parts.size(); ++i) {
        ImageSourcePart& part = layout.Parts[i];
        const int fd = OpenPart(part.Path);
        if (fd < 0) {
            layout.Problem = ImageSourceProblem::CannotOpen;
            layout.Part = FileNameOf(part.Path);
            layout.Errno = errno;
            return false;
        }
        bool regular = false;
        part.Bytes = LengthOf(fd, regular);
        // Handing the descriptor to files at once leaves its closing to PartFiles on each return
        // below.
        files.Add(fd, part.Bytes);
        // A single image may be a device, but parts of a set must be regular files, whose sizes
        // fix where the next one starts.
        if (set && !regular) {
            layout.Problem = ImageSourceProblem::CannotOpen;
            layout.Part = FileNameOf(part.Path);
            layout.Errno = EINVAL;
            return false;
        }
        unsigned char head[HeadBytes] = {};
        const FileRead read = ReadFileAt(fd, 0, head, sizeof head);
        const ImageForm form = FormOf(head, read.Got);
        if (i == 0) {
            layout.Form = form;
            continue;
        }
        // CCI parts each hold a header; the parts of the other forms are
        // cut from one stream, and none of them starts as an image of its own.
        const bool fits = layout.Form == ImageForm::Cci ? form == ImageForm::Cci : form == ImageForm::Plain;
        if (!fits) {
            layout.Problem = ImageSourceProblem::PartsDoNotFit;
            layout.Part = FileNameOf(part.Path);
            return false;
        }
    }
    // Plain parts are cut at one size, in whole sectors: a part of another
    // size would move every byte after it.
    if (layout.Form == ImageForm::Plain && layout.Parts.size() > 1) {
        const uint64_t size = layout.Parts.front().Bytes;
        for (std::size_t i = 0; i < layout.Parts.size(); ++i) {
            const uint64_t bytes = layout.Parts[i].Bytes;
            const bool last = i + 1 == layout.Parts.size();
            // With 2048-byte blocks, sizes 4096, 4096 and 1000 pass, since the last part may be
            // shorter; 4096, 2048 and 4096 fail at the second. At i 0 only an empty first part or
            // one not in whole blocks fails, and the name given is then the second's.
            if (size == 0 || size % ImageSource::BlockBytes != 0 || (last ? bytes > size : bytes != size)) {
                layout.Problem = ImageSourceProblem::PartsDoNotFit;
                layout.Part = FileNameOf(layout.Parts[i == 0 ? 1 : i].Path);
                return false;
            }
        }
    }
    return true;
}

// A plain image: the parts' bytes one after the other.
class PlainSource : public ImageSource {
public:
    PlainSource(const ImageSourceLayout& layout, PartFiles files) : Files_(std::move(files))
    {
        Kind = ImageForm::Plain;
        Files = layout.Parts;
        ImageBytes = Files_.Total();
    }

    SourceRead Read(uint64_t offset, void* buffer, std::size_t length) override
    {
        SourceRead result;
        auto* bytes = static_cast<unsigned char*>(buffer);
        // The end of the image gives a short Got with Failed unset, so a caller has to compare Got
        // with the length it asked for.
        while (result.Got < length && offset + result.Got < ImageBytes) {
            const uint64_t at = offset + result.Got;
            const std::size_t part = Files_.PartAt(at);
            const std::size_t piece =
                static_cast<std::size_t>(std::min<uint64_t>(length - result.Got, Files_.End(part) - at));
            const FileRead read = ReadFileAt(Files_.Fd(part), at - Files_.Start(part), bytes + result.Got, piece);
            result.Got += read.Got;
            if (read.Got == piece)
                continue;
            // A system error, or a part that ends before its size: the end
            // of the last one is the image's end, as ever for one file.
            if (read.Errno == 0 && part + 1 == Files_.Count())
                break;
            // The sector named is that of the first byte not read. Bytes before it stay in the
            // buffer and count in Got.
            Fault = {read.Errno != 0 ? SectorFaultKind::SystemFailed : SectorFaultKind::PastPartEnd,
                     (offset + result.Got) / BlockBytes, part, read.Errno};
            result.Failed = true;
            break;
        }
        return result;
    }

    // Two parts of 4096 bytes place offset 5000 at 904 in the second file. The descriptor still
    // belongs to Files_ and closes with this source, so a caller must neither close it nor use it
    // after the source is gone.
    bool PlainRange(uint64_t offset, uint64_t length, int& fd, uint64_t& fileOffset) const override
    {
        if (Files_.Count() == 0 || offset > ImageBytes)
            return false;
        const std::size_t part = Files_.PartAt(offset);
        if (offset + length > Files_.End(part) && !(Files_.Count() == 1))
            return false;
        fd = Files_.Fd(part);
        fileOffset = offset - Files_.Start(part);
        return true;
    }

    int SingleDescriptor() const override { return Files_.Count() == 1 ? Files_.Fd(0) : -1; }

private:
    PartFiles Files_;
};

} // namespace

uint64_t ImageSource::FileBytes() const
{
    uint64_t total = 0;
    for (const ImageSourcePart& part : Files)
        total += part.Bytes;
    return total;
}

bool ImageSource::PlainRange(uint64_t, uint64_t, int&, uint64_t&) const
{
    return false;
}

bool LooksCompressedImage(const unsigned char* bytes, std::size_t length)
{
    return FormOf(bytes, length) != ImageForm::Plain;
}

bool HoldsImage(const std::string& path)
{
    const int fd = OpenPart(path);
    if (fd < 0)
        return false;
    bool regular = false;
    LengthOf(fd, regular);
    bool image = false;
    if (regular) {
        unsigned char head[HeadBytes] = {};
        image = LooksCompressedImage(head, ReadFileAt(fd, 0, head, sizeof head).Got);
        constexpr char magic[] = "MICROSOFT*XBOX*MEDIA";
        // The text is looked for 32 sectors of 2048 bytes, so 65536 bytes, past each base. magic
        // is one byte longer than volume because of its NUL, so the size of volume bounds the
        // comparison.
        for (uint64_t base : {uint64_t{0}, uint64_t{0x18300000}}) {
            char volume[20] = {};
            if (!image && ReadFileAt(fd, base + 32 * 2048, volume, sizeof volume).Got == sizeof volume)
                image = std::memcmp(volume, magic, sizeof volume) == 0;
        }
    }
    ::close(fd);
    return image;
}

// Runs the opening checks without keeping a source: files and headers go out of scope at the end,
// which closes the descriptors. Plain images are done after OpenLayout, having no header or index
// to check.
ImageSourceLayout InspectImageSource(const std::string& path)
{
    ImageSourceLayout layout;
    PartFiles files;
    if (!OpenLayout(path, layout, files) || layout.Form == ImageForm::Plain)
        return layout;
    ImageSourceOpening headers;
    // A CSO set's index tells whether a part is missing after its last
    // file: read it for a set (4 bytes a sector, read once).
    const bool set = layout.Parts.size() > 1 || ParseImagePartName(FileNameOf(path)).has_value();
    if (layout.Form == ImageForm::Cso)
        OpenCsoSource(layout, files, headers, set);
    else
        OpenCciSource(layout, files, headers, false);
    layout.Problem = headers.Problem;
    layout.Part = headers.Part;
    return layout;
}

ImageSourceOpening OpenImageSource(const std::string& path)
{
    ImageSourceOpening opening;
    ImageSourceLayout layout;
    PartFiles files;
    if (!OpenLayout(path, layout, files)) {
        opening.Problem = layout.Problem;
        opening.Part = layout.Part;
        opening.Errno = layout.Errno;
        return opening;
    }
    switch (layout.Form) {
    case ImageForm::Plain:
        // The descriptors move into the source and live as long as it does.
        opening.Source = std::make_unique<PlainSource>(layout, std::move(files));
        break;
    case ImageForm::Cso:
        OpenCsoSource(layout, files, opening, true);
        break;
    case ImageForm::Cci:
        OpenCciSource(layout, files, opening, true);
        break;
    }
    return opening;
}

namespace imagesource {

// Repeats pread until length is met, the file ends or an error comes. Got below length with Errno
// 0 thus means the end of the file, which is how callers tell a file cut short from a system
// error. Bytes got before an error still count.
FileRead ReadFileAt(int fd, uint64_t offset, void* buffer, std::size_t length)
{
    FileRead result;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (result.Got < length) {
        ssize_t n = ::pread(fd, bytes + result.Got, length - result.Got, static_cast<off_t>(offset + result.Got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.Errno = errno != 0 ? errno : EIO;
            break;
        }
        if (n == 0)
            break;
        result.Got += static_cast<std::size_t>(n);
    }
    return result;
}

// Bytes 00 08 00 00 give 8 << 8, or 2048. The casts come before the shifts because a byte promoted
// to int and shifted by 24 could overflow.
uint32_t Le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t Le64(const unsigned char* p)
{
    return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

PartFiles::~PartFiles()
{
    for (int fd : Fds)
        ::close(fd);
}

void PartFiles::Add(int fd, uint64_t bytes)
{
    // Total() has to be read before this part's size goes in: parts of 100 and 50 bytes start at 0
    // and 100.
    Starts.push_back(Total());
    Fds.push_back(fd);
    Sizes.push_back(bytes);
}

// A position at or past the total gives the last part, and no parts at all give 0, so callers must
// check the range themselves before reading from the result.
std::size_t PartFiles::PartAt(uint64_t position) const
{
    // The first part that ends past the position; empty parts hold nothing.
    for (std::size_t part = 0; part < Fds.size(); ++part)
        if (position < End(part))
            return part;
    return Fds.empty() ? 0 : Fds.size() - 1;
}

// Succeeds only with all length bytes, unlike PlainSource::Read: even the end of the last part is
// a fault. fault.Sector is left alone here; BlockSource::Read fills it in with the block it
// wanted.
bool PartFiles::Read(uint64_t position, void* buffer, std::size_t length, SectorFault& fault) const
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const uint64_t at = position + done;
        const std::size_t part = PartAt(at);
        if (at >= Total()) {
            fault.Kind = SectorFaultKind::PastPartEnd;
            fault.Part = part;
            return false;
        }
        const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(length - done, End(part) - at));
        const FileRead read = ReadFileAt(Fds[part], at - Starts[part], bytes + done, piece);
        if (read.Got != piece) {
            fault.Kind = read.Errno != 0 ? SectorFaultKind::SystemFailed : SectorFaultKind::PastPartEnd;
            fault.Part = part;
            fault.Errno = read.Errno;
            return false;
        }
        done += piece;
    }
    return true;
}

const unsigned char* ReadWindow::Get(const PartFiles& files, uint64_t position, std::size_t length,
                                     SectorFault& fault)
{
    // Compares by subtraction, so that a large position plus length cannot wrap. The pointer
    // returned lies in Buffer and holds only until the next Get that has to read.
    if (position >= Start && position - Start <= Length && Length - (position - Start) >= length)
        return Buffer.data() + (position - Start);
    const uint64_t total = files.Total();
    if (position >= total || total - position < length) {
        fault.Kind = SectorFaultKind::PastPartEnd;
        fault.Part = files.PartAt(position);
        return nullptr;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(WindowBytes, total - position));
    Buffer.resize(std::max(want, length));
    // The buffer is about to be overwritten, so the old range is given up first; otherwise a
    // failed read would leave stale bytes that still pass as a hit.
    Length = 0;
    if (!files.Read(position, Buffer.data(), std::max(want, length), fault)) {
        // The window may reach into a part cut short that this block does
        // not need: read only the block.
        SectorFault narrow;
        // With want no larger than length, the first read already asked for just the block, so its
        // fault stands and a second try would ask for the same bytes.
        if (want <= length || !files.Read(position, Buffer.data(), length, narrow)) {
            if (want > length)
                fault = narrow;
            return nullptr;
        }
        fault = SectorFault{};
        Start = position;
        Length = length;
        return Buffer.data();
    }
    Start = position;
    Length = std::max(want, length);
    return Buffer.data();
}

// Cuts the request at block borders. With 2048-byte blocks, offset 3000 and length 5000 take 1096
// bytes of block 1, all of block 2 and 1856 of block 3. Whole blocks not already in Kept decode
// straight into the caller's buffer; partial ones go through Kept, so another small read of the
// same block needs no second decoding.
SourceRead BlockSource::Read(uint64_t offset, void* buffer, std::size_t length)
{
    SourceRead result;
    auto* bytes = static_cast<unsigned char*>(buffer);
    if (offset >= ImageBytes)
        return result;
    length = static_cast<std::size_t>(std::min<uint64_t>(length, ImageBytes - offset));
    while (result.Got < length) {
        const uint64_t at = offset + result.Got;
        const uint64_t block = at / BlockBytes;
        const std::size_t inBlock = static_cast<std::size_t>(at % BlockBytes);
        const std::size_t piece = std::min<std::size_t>(length - result.Got, BlockBytes - inBlock);
        unsigned char* into = nullptr;
        if (block == KeptBlock) {
            into = Kept.data();
        } else if (piece == BlockBytes) {
            into = bytes + result.Got;  // decoded in place
            // DecodeLz4 sets only Kind and Part, so starting from an empty fault keeps an earlier
            // Errno from staying.
            Fault = SectorFault{};
            if (!DecodeBlock(block, into)) {
                Fault.Sector = block;
                result.Failed = true;
                return result;
            }
        } else {
            Kept.resize(BlockBytes);
            // DecodeBlock may leave Kept half written when it fails, so the block number is
            // dropped first and set again only after success.
            KeptBlock = ~uint64_t{0};
            Fault = SectorFault{};
            if (!DecodeBlock(block, Kept.data())) {
                Fault.Sector = block;
                result.Failed = true;
                return result;
            }
            KeptBlock = block;
            into = Kept.data();
        }
        if (into != bytes + result.Got)
            std::memcpy(bytes + result.Got, into + inBlock, piece);
        result.Got += piece;
    }
    return result;
}

bool BlockSource::DecodeLz4(const unsigned char* data, std::size_t length, unsigned char* out, std::size_t part)
{
    // BlockBytes as the capacity keeps LZ4 from writing past out, which must have room for a full
    // block. A negative result means bad data, and a short one is refused too, since a block must
    // come out at its full size.
    const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(data), reinterpret_cast<char*>(out),
                                            static_cast<int>(length), static_cast<int>(BlockBytes));
    if (decoded == static_cast<int>(BlockBytes))
        return true;
    Fault.Kind = SectorFaultKind::BadCompressedData;
    Fault.Part = part;
    return false;
}

std::size_t BlockSource::HeldBytes() const
{
    // Capacity rather than size, as that is the memory actually held.
    return Window.HeldBytes() + Kept.capacity();
}

} // namespace imagesource
