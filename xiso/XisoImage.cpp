#include "xiso/XisoImage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/LargeFileSeeks.h"
#include "platform/ui/MessageBox.h"

namespace {

// On-disk layout.
constexpr uint64_t DescriptorSector = 32;
constexpr char VolumeMagicText[] = "MICROSOFT*XBOX*MEDIA";
constexpr std::size_t MagicLength = 20;
constexpr std::size_t DescriptorBytes = 28;   // magic, root sector, root size
constexpr std::size_t HeaderBytes = 14;       // links, sector, size, attributes, name length
constexpr std::size_t MaxNameBytes = 255;
constexpr std::size_t MaxEntryBytes = HeaderBytes + MaxNameBytes;
constexpr uint16_t FillerLink = 0xFFFF;       // 0xFF filler read as a link
// Links are 16-bit counts of 4 bytes, so no entry of a table starts past this.
constexpr uint64_t LinkReach = 0x40000;

// Seeks as the image file allows them: below 0x7FFFFFFF always; beyond only
// with 64-bit offsets, and never past what a signed 64-bit offset holds.
bool SeekAllowed(uint64_t fileOffset)
{
    if (fileOffset < 0x7FFFFFFFull)
        return true;
    if (LargeFileSeeks)
        return fileOffset <= static_cast<uint64_t>(INT64_MAX);
    return fileOffset == 0x7FFFFFFFull;
}

// The file offset of a file-system offset; false when it overflows.
bool FileOffset(uint64_t base, uint64_t offset, uint64_t& fileOffset)
{
    fileOffset = base + offset;
    return fileOffset >= offset;
}

struct ReadResult {
    std::size_t Got = 0;
    bool Failed = false;  // the system reported an error
};

// One positioned read of up to length bytes; short only at the end of the
// file or where the system fails.
ReadResult ReadAt(int fd, uint64_t fileOffset, void* buffer, std::size_t length)
{
    ReadResult result;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (result.Got < length) {
        ssize_t n = ::pread(fd, bytes + result.Got, length - result.Got,
                            static_cast<off_t>(fileOffset + result.Got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.Failed = true;
            break;
        }
        if (n == 0)
            break;
        result.Got += static_cast<std::size_t>(n);
    }
    return result;
}

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

uint64_t ImageLengthOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return static_cast<uint64_t>(st.st_size);
    off_t end = ::lseek(fd, 0, SEEK_END);
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

} // namespace

// An entry as a table holds it; the one place where the layout is parsed. The
// name stays in the bytes it was parsed from.
struct XisoImage::TableEntry {
    uint32_t Offset = 0;  // bytes from the table start
    uint16_t Left = 0;
    uint16_t Right = 0;
    uint32_t StartSector = 0;
    uint32_t FileSize = 0;
    uint8_t Attributes = 0;
    uint8_t NameLength = 0;
    const char* Name = nullptr;

    // bytes holds MaxEntryBytes, zero where the image had nothing.
    void Parse(const unsigned char* bytes)
    {
        Left = Le16(bytes);
        Right = Le16(bytes + 2);
        StartSector = Le32(bytes + 4);
        FileSize = Le32(bytes + 8);
        Attributes = bytes[12];
        NameLength = bytes[13];
        Name = reinterpret_cast<const char*>(bytes + HeaderBytes);
    }
    // Whether reading the entry on its own would have been a bad read, given
    // the bytes there were: the system failed before the entry's end, or the
    // image ended inside its name.
    bool BadRead(std::size_t got, bool failed) const
    {
        if (got >= Bytes())
            return false;
        return failed || got >= HeaderBytes;
    }
    // 0xFF filler where an entry should be: an empty table's first "entry",
    // or what a stray link lands on. Both links 0xFFFF can be no real entry,
    // since an entry at 0xFFFF x 4 would cross a sector boundary.
    bool IsFiller() const { return Left == FillerLink && Right == FillerLink; }
    bool IsDirectory() const { return (Attributes & XisoEntry::DirectoryAttribute) != 0; }
    std::string_view NameView() const { return {Name, NameLength}; }
    uint64_t Bytes() const { return HeaderBytes + NameLength; }

    void CopyTo(XisoEntry& entry) const
    {
        entry.LeftOffset = static_cast<uint32_t>(Left) * 4;
        entry.RightOffset = static_cast<uint32_t>(Right) * 4;
        entry.StartSector = StartSector;
        entry.FileSize = FileSize;
        entry.Attributes = Attributes;
        entry.NameLength = NameLength;
        if (NameLength != 0)
            std::memcpy(entry.Name, Name, NameLength);
        std::memset(entry.Name + NameLength, 0, sizeof entry.Name - NameLength);
    }
};

XisoImage::XisoImage() = default;

XisoImage::~XisoImage()
{
    Close();
}

bool XisoImage::Open(const std::string& path)
{
    if (IsOpen())
        Close();
    FileOpen = false;
    FilePosition = 0;
    OpenEntry = XisoEntry{};
    BaseOffset = 0;
    RootSector = 0;
    RootSize = 0;
    std::memset(VolumeMagic, 0, sizeof VolumeMagic);

    // Not blocking on open: a FIFO given as an image must not hang us. Reads
    // of anything but a file or a device then fail as "Not a valid xbox iso".
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        MessageBox("Couldn't open file");
        return false;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // No random-access hint: on Linux it turns read-ahead off, and the file
    // data, which is most of what is read, comes in long sequential runs.
    File = fd;
    ImageLength = ImageLengthOf(fd);

    const uint64_t descriptor = DescriptorSector * SectorSize;
    if (!SeekAllowed(descriptor)) {
        MessageBox("Couldn't seek");
        Close();
        return false;
    }
    // The file system at the start of the file, else at the partition offset
    // of a full-disc image.
    for (uint64_t base : {uint64_t{0}, FullDiscOffset}) {
        unsigned char bytes[DescriptorBytes] = {};
        ReadResult read = ReadAt(File, base + descriptor, bytes, sizeof bytes);
        if (base == 0)
            std::memcpy(VolumeMagic, bytes, MagicLength);
        if (read.Got == sizeof bytes && std::memcmp(bytes, VolumeMagicText, MagicLength) == 0) {
            std::memcpy(VolumeMagic, bytes, MagicLength);
            BaseOffset = base;
            RootSector = Le32(bytes + MagicLength);
            RootSize = Le32(bytes + MagicLength + 4);
            MakeRootCurrent();
            return true;
        }
    }
    MessageBox("Not a valid xbox iso");
    Close();
    return false;
}

bool XisoImage::Close()
{
    if (File >= 0)
        ::close(File);
    File = -1;
    return true;
}

void XisoImage::MakeRootCurrent()
{
    CurrentDir = XisoEntry{};
    CurrentDir.StartSector = RootSector;
    CurrentDir.FileSize = RootSize;
    CurrentDir.Attributes = XisoEntry::DirectoryAttribute;
    CurrentIsRoot = true;
}

// The root's size in the descriptor is the table's byte length; a table is
// read in whole sectors. A root of size 0 is still read as one sector.
XisoImage::Table XisoImage::RootTable() const
{
    Table table;
    table.Start = RootSector * SectorSize;
    table.LinkBound = std::max(RoundUp(RootSize, SectorSize), SectorSize);
    return table;
}

XisoImage::Table XisoImage::CurrentTable() const
{
    if (CurrentIsRoot)
        return RootTable();
    Table table;
    table.Start = CurrentDir.StartSector * SectorSize;
    table.LinkBound = RoundUp(CurrentDir.FileSize, SectorSize);
    table.Empty = CurrentDir.FileSize == 0;
    return table;
}

// The table that a listing's first offset designates. Links are resolved from
// that table's start and bounded by its size; a table that is neither the
// root's nor the current directory's has no known size, so only the reach of
// a link bounds it (WalkTable applies that and the image's end to all).
XisoImage::Table XisoImage::TableAt(uint64_t first) const
{
    if (first == RootEntry)
        return RootTable();
    if (first == CurrentEntry || first == CurrentTable().Start)
        return CurrentTable();
    if (first == RootTable().Start)
        return RootTable();
    Table table;
    table.Start = first;
    table.LinkBound = LinkReach;
    return table;
}

bool XisoImage::ReadEntry(uint64_t offset, XisoEntry& entry)
{
    if (!IsOpen())
        return false;
    if (offset == RootEntry)
        offset = RootSector * SectorSize;
    else if (offset == CurrentEntry)
        offset = CurrentDir.StartSector * SectorSize;
    uint64_t fileOffset = 0;
    if (!FileOffset(BaseOffset, offset, fileOffset) || !SeekAllowed(fileOffset)) {
        MessageBox("Couldn't seek");
        Close();
        return false;
    }
    // Header and the longest name in one read; what lies past the end of the
    // image reads as zero.
    unsigned char bytes[MaxEntryBytes] = {};
    ReadResult read = ReadAt(File, fileOffset, bytes, sizeof bytes);
    TableEntry parsed;
    parsed.Parse(bytes);
    if (parsed.BadRead(read.Got, read.Failed))
        MessageBox("Bad Read");
    parsed.CopyTo(entry);
    return true;
}

// Every entry a walk can reach lies below the link bound, its name at most 255
// bytes further: one read takes them all, and the rest reads as zero.
bool XisoImage::LoadTable(const Table& table)
{
    uint64_t fileStart = 0;
    if (!FileOffset(BaseOffset, table.Start, fileStart) || !SeekAllowed(fileStart)) {
        MessageBox("Couldn't seek");
        Close();
        return false;
    }
    std::size_t length = static_cast<std::size_t>(table.LinkBound) + MaxEntryBytes;
    if (TableBytes.size() < length)
        TableBytes.resize(length);
    ReadResult read = ReadAt(File, fileStart, TableBytes.data(), length);
    std::memset(TableBytes.data() + read.Got, 0, length - read.Got);
    TableBytesRead = read.Got;
    TableReadFailed = read.Failed;
    return true;
}

// The entry at a byte offset of the loaded table, with the results and
// messages of reading it on its own (as ReadEntry does).
bool XisoImage::EntryInTable(const Table& table, uint64_t offset, TableEntry& entry)
{
    uint64_t fileOffset = BaseOffset + table.Start + offset;   // LoadTable checked the start
    if (!SeekAllowed(fileOffset)) {
        MessageBox("Couldn't seek");
        Close();
        return false;
    }
    entry.Parse(TableBytes.data() + offset);
    entry.Offset = static_cast<uint32_t>(offset);
    std::size_t got = TableBytesRead > offset ? TableBytesRead - static_cast<std::size_t>(offset) : 0;
    if (entry.BadRead(got, TableReadFailed))
        MessageBox("Bad Read");
    return true;
}

// Marks the 4-byte units [offset, offset + length) of the table as taken by an
// entry; false, marking nothing, when one of them is taken already. So every
// entry is read once, and a link into an entry read before (a cycle, or
// entries laid over each other) leads nowhere.
bool XisoImage::ClaimBytes(uint64_t offset, uint64_t length)
{
    uint64_t first = offset / 4;
    uint64_t end = (offset + length + 3) / 4;
    for (uint64_t unit = first; unit < end; ++unit) {
        if (Claimed[unit / 64] & (uint64_t{1} << (unit % 64)))
            return false;
    }
    for (uint64_t unit = first; unit < end; ++unit)
        Claimed[unit / 64] |= uint64_t{1} << (unit % 64);
    return true;
}

// Takes the entry a link points to. False when the link leads nowhere: 0,
// filler, past the table, into an entry already read, onto filler; or when
// the image closed under the read (closed is then set).
bool XisoImage::FollowLink(const Table& table, uint16_t link, TableEntry& entry, bool& closed)
{
    if (link == 0 || link == FillerLink)
        return false;
    uint64_t offset = uint64_t{link} * 4;
    if (offset + HeaderBytes > table.LinkBound)
        return false;
    if (Claimed[offset / 256] & (uint64_t{1} << (offset / 4 % 64)))
        return false;
    if (!EntryInTable(table, offset, entry)) {
        closed = true;
        return false;
    }
    return !entry.IsFiller() && ClaimBytes(offset, entry.Bytes());
}

// In-order walk without recursion: the entries whose left subtree is being
// walked wait in Pending. Claimed units keep it to one entry per 16 bytes of
// table, 16,384 at most.
template <typename Visit>
void XisoImage::WalkTable(const Table& declared, Visit&& visit)
{
    if (!IsOpen() || declared.Empty)
        return;
    // No link reaches past LinkReach, and nothing lies past the image's end,
    // whatever size the table claims.
    Table table = declared;
    uint64_t fileStart = 0;
    uint64_t left = FileOffset(BaseOffset, table.Start, fileStart) && fileStart < ImageLength
                        ? ImageLength - fileStart
                        : 0;
    table.LinkBound = std::min({table.LinkBound, LinkReach, left});
    uint64_t units = (table.LinkBound + MaxEntryBytes) / 4 + 1;
    Claimed.assign((units + 63) / 64, 0);
    Pending.clear();

    TableEntry next;
    if (!LoadTable(table) || !EntryInTable(table, 0, next) || next.IsFiller())
        return;
    ClaimBytes(0, next.Bytes());
    bool have = true;
    bool closed = false;
    for (;;) {
        while (have) {
            Pending.push_back(next);
            have = FollowLink(table, Pending.back().Left, next, closed);
            if (closed)
                return;
        }
        if (Pending.empty())
            return;
        TableEntry entry = Pending.back();
        Pending.pop_back();
        if (!visit(entry))
            return;
        have = FollowLink(table, entry.Right, next, closed);
        if (closed)
            return;
    }
}

XisoEntryList& XisoImage::ListFiles(uint64_t first, XisoEntryList& list)
{
    WalkTable(TableAt(first), [&list](const TableEntry& entry) {
        if (!entry.IsDirectory() && entry.NameLength != 0)
            entry.CopyTo(list.emplace_back());
        return true;
    });
    return list;
}

XisoEntryList& XisoImage::ListSubdirectories(uint64_t first, XisoEntryList& list)
{
    WalkTable(TableAt(first), [&list](const TableEntry& entry) {
        if (entry.IsDirectory())
            entry.CopyTo(list.emplace_back());
        return true;
    });
    return list;
}

// Each level is looked up in the directory just made current, by walking its
// table up to the first subdirectory of that name: the same entry a full
// listing would give first, without building the list.
bool XisoImage::ChangeDirectory(const std::string& path)
{
    if (path.empty())
        return false;
    MakeRootCurrent();
    if (path == "/")
        return true;

    std::size_t at = 0;
    for (;;) {
        if (path[at] != '/')
            return false;
        std::size_t end = path.find('/', at + 1);
        if (end == std::string::npos)
            end = path.size();
        std::string_view component(path.data() + at + 1, end - at - 1);

        bool found = false;
        WalkTable(CurrentTable(), [&](const TableEntry& entry) {
            if (entry.IsDirectory() && entry.NameView() == component) {
                entry.CopyTo(CurrentDir);
                found = true;
                return false;
            }
            return true;
        });
        if (!found)
            return false;
        CurrentIsRoot = false;
        if (end == path.size())
            return true;
        at = end;
    }
}

bool XisoImage::OpenFile(const std::string& name)
{
    if (FileOpen || name.empty())
        return false;
    bool found = false;
    WalkTable(CurrentTable(), [&](const TableEntry& entry) {
        if (!entry.IsDirectory() && entry.NameLength != 0 && entry.NameView() == name) {
            entry.CopyTo(OpenEntry);
            found = true;
            return false;
        }
        return true;
    });
    if (!found)
        return false;
    FileOpen = true;
    FilePosition = 0;
    return true;
}

uint32_t XisoImage::Read(void* buffer, uint32_t count)
{
    if (!IsOpen()) {
        MessageBox("Couldn't seek");
        return 0;
    }
    if (!FileOpen)
        return 0;
    uint64_t left = OpenEntry.FileSize > FilePosition ? OpenEntry.FileSize - FilePosition : 0;
    uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(count, left));
    if (length == 0)
        return 0;  // nothing is read for what is not there (a size-0 file shares its sector)
    uint64_t fileOffset = BaseOffset + OpenEntry.StartSector * SectorSize + FilePosition;
    if (!SeekAllowed(fileOffset)) {
        MessageBox("Couldn't seek");
        Close();
        return 0;
    }
    ReadResult read = ReadAt(File, fileOffset, buffer, length);
    FilePosition += read.Got;
    return static_cast<uint32_t>(read.Got);
}

bool XisoImage::CloseFile()
{
    FileOpen = false;
    OpenEntry.NameLength = 0;
    std::memset(OpenEntry.Name, 0, sizeof OpenEntry.Name);
    return true;
}
