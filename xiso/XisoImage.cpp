#include "xiso/XisoImage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/LargeFileSeeks.h"
#include "xiso/ImageSource.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoWalk.h"   // IsUsableEntryName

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
    bool Failed = false;  // the source could not read a sector
};

// One positioned read of up to length bytes of the image; short only at the
// image's end or where a sector cannot be read.
ReadResult ReadAt(ImageSource& source, uint64_t fileOffset, void* buffer, std::size_t length)
{
    const SourceRead read = source.Read(fileOffset, buffer, length);
    return {read.Got, read.Failed};
}

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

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

    // The image's files, whatever form they hold it in; a pipe given as an
    // image cannot hang us, and reads of anything but a file or a device
    // then fail as "Not a valid xbox iso".
    ImageSourceOpening opening = OpenImageSource(path);
    Opening = {opening.Problem, opening.Part, opening.Errno};
    if (!opening.Source) {
        MessageBox("Couldn't open file");
        return false;
    }
    SourceFiles = std::move(opening.Source);
    File = SourceFiles->SingleDescriptor();
    ImageLength = SourceFiles->Bytes();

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
        ReadResult read = ReadAt(*SourceFiles, base + descriptor, bytes, sizeof bytes);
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
    SourceFiles.reset();
    File = -1;
    Tables.clear();
    TablesBytes = 0;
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
// a link bounds it (BuildTable applies that and the image's end to all).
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
    ReadResult read = ReadAt(*SourceFiles, fileOffset, bytes, sizeof bytes);
    TableEntry parsed;
    parsed.Parse(bytes);
    if (parsed.BadRead(read.Got, read.Failed))
        MessageBox("Bad Read");
    parsed.CopyTo(entry);
    return true;
}

// The walk of one table, kept: its entries in tree order (the order of a
// listing) with their names in one pool, indexes of the files and of the
// subdirectories sorted by name (first in tree order among equal names), and
// what reading it one entry at a time would have shown. Entries are "read"
// in the walk's own order (an entry's left chain before the entry is
// visited), so each visit records how many reads came before it.
struct XisoImage::DirectoryTable {
    struct Entry {
        uint32_t Offset = 0;
        uint32_t StartSector = 0;
        uint32_t FileSize = 0;
        uint32_t NameAt = 0;        // in Names
        uint32_t ReadsBefore = 0;   // entries read when this one is visited
        uint16_t Left = 0;
        uint16_t Right = 0;
        uint8_t Attributes = 0;
        uint8_t NameLength = 0;

        bool IsDirectory() const { return (Attributes & XisoEntry::DirectoryAttribute) != 0; }
    };

    Table Declared;
    bool LargeSeeks = false;          // the seek rule it was read under
    std::vector<Entry> Entries;
    std::string Names;
    std::vector<uint32_t> BadReads;   // numbers of the reads that were bad reads, ascending
    uint32_t Reads = 0;
    bool SeekFailure = false;         // the walk ends at an entry it cannot reach
    std::vector<uint32_t> FilesByName;
    std::vector<uint32_t> DirectoriesByName;
    std::vector<XisoTableProblem> Problems;

    std::string_view NameOf(const Entry& entry) const { return {Names.data() + entry.NameAt, entry.NameLength}; }
    std::string_view NameAt(uint32_t position) const { return NameOf(Entries[position]); }

    void CopyTo(const Entry& from, XisoEntry& entry) const
    {
        entry.LeftOffset = static_cast<uint32_t>(from.Left) * 4;
        entry.RightOffset = static_cast<uint32_t>(from.Right) * 4;
        entry.StartSector = from.StartSector;
        entry.FileSize = from.FileSize;
        entry.Attributes = from.Attributes;
        entry.NameLength = from.NameLength;
        if (from.NameLength != 0)
            std::memcpy(entry.Name, Names.data() + from.NameAt, from.NameLength);
        std::memset(entry.Name + from.NameLength, 0, sizeof entry.Name - from.NameLength);
    }

    // The position of the first entry of that name in an index; npos if none.
    std::size_t Find(const std::vector<uint32_t>& index, std::string_view name) const
    {
        auto at = std::lower_bound(index.begin(), index.end(), name,
                                   [this](uint32_t position, std::string_view n) { return NameAt(position) < n; });
        if (at == index.end() || NameAt(*at) != name)
            return std::string::npos;
        return *at;
    }

    // Made once the walk is complete; also gives back what growing the
    // entries and names left unused, so that Bytes() is what the table holds.
    void Index()
    {
        Entries.shrink_to_fit();
        Names.shrink_to_fit();
        std::size_t directories = 0;
        for (const Entry& entry : Entries)
            directories += entry.IsDirectory() ? 1 : 0;
        DirectoriesByName.reserve(directories);
        FilesByName.reserve(Entries.size() - directories);
        for (uint32_t position = 0; position < Entries.size(); ++position) {
            const Entry& entry = Entries[position];
            if (entry.IsDirectory())
                DirectoriesByName.push_back(position);
            else if (entry.NameLength != 0)
                FilesByName.push_back(position);
        }
        auto byName = [this](uint32_t a, uint32_t b) { return NameAt(a) < NameAt(b); };
        std::stable_sort(FilesByName.begin(), FilesByName.end(), byName);
        std::stable_sort(DirectoriesByName.begin(), DirectoriesByName.end(), byName);
    }

    std::size_t Bytes() const
    {
        std::size_t problems = 0;
        for (const XisoTableProblem& problem : Problems)
            problems += sizeof problem + problem.Name.size();
        return sizeof *this + Entries.capacity() * sizeof(Entry) + Names.capacity() +
               (FilesByName.capacity() + DirectoriesByName.capacity() + BadReads.capacity()) * sizeof(uint32_t) +
               problems;
    }
};

namespace {
// What the kept tables may hold together; the one in use is kept whatever
// its size (a table holds at most 256 KiB of entries, some 600 KiB kept).
// A walk uses the tables of its path and the current one, the path's again
// for every directory it enters; a MiB holds those of common images many
// times over, and a deep path of large tables is read again, not kept.
constexpr std::size_t KeptTablesBytes = 1u << 20;
} // namespace

// Every entry a walk can reach lies below the link bound, its name at most 255
// bytes further: one read takes them all, and the rest reads as zero. False
// when the start cannot be reached.
bool XisoImage::LoadTable(const Table& table)
{
    uint64_t fileStart = 0;
    if (!FileOffset(BaseOffset, table.Start, fileStart) || !SeekAllowed(fileStart))
        return false;
    std::size_t length = static_cast<std::size_t>(table.LinkBound) + MaxEntryBytes;
    if (TableBytes.size() < length)
        TableBytes.resize(length);
    ReadResult read = ReadAt(*SourceFiles, fileStart, TableBytes.data(), length);
    std::memset(TableBytes.data() + read.Got, 0, length - read.Got);
    TableBytesRead = read.Got;
    TableReadFailed = read.Failed;
    return true;
}

// The entry at a byte offset of the loaded table, as reading it on its own
// (as ReadEntry does) would give it; that read is counted, and noted when it
// would have been a bad read. False when it cannot be reached.
bool XisoImage::EntryInTable(const Table& table, uint64_t offset, TableEntry& entry, DirectoryTable& into)
{
    uint64_t fileOffset = BaseOffset + table.Start + offset;   // LoadTable checked the start
    if (!SeekAllowed(fileOffset))
        return false;
    entry.Parse(TableBytes.data() + offset);
    entry.Offset = static_cast<uint32_t>(offset);
    std::size_t got = TableBytesRead > offset ? TableBytesRead - static_cast<std::size_t>(offset) : 0;
    if (entry.BadRead(got, TableReadFailed))
        into.BadReads.push_back(into.Reads);
    ++into.Reads;
    // A name cut by the image's end, or running past the table's end.
    if (!entry.IsFiller() && ((got >= HeaderBytes && got < entry.Bytes()) ||
                              offset + entry.Bytes() > into.Declared.LinkBound))
        into.Problems.push_back({XisoWalkProblemKind::CutName, std::string(entry.NameView()), entry.IsDirectory()});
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

// Takes the entry a link of `from` points to. False when the link leads
// nowhere: 0, filler, past the table, past the image's end, into an entry
// already read, onto filler; all but 0 are noted as problems. Also false when
// the entry cannot be reached (the table's SeekFailure is then set).
bool XisoImage::FollowLink(const Table& table, const TableEntry& from, uint16_t link, TableEntry& entry,
                           DirectoryTable& into)
{
    if (link == 0)
        return false;
    auto problem = [&](XisoWalkProblemKind kind) {
        into.Problems.push_back({kind, std::string(from.NameView()), from.IsDirectory()});
        return false;
    };
    uint64_t offset = uint64_t{link} * 4;
    if (link == FillerLink || offset + HeaderBytes > into.Declared.LinkBound)
        return problem(XisoWalkProblemKind::LinkOutsideTable);
    if (offset + HeaderBytes > table.LinkBound)
        return problem(XisoWalkProblemKind::EntryPastEnd);
    if (Claimed[offset / 256] & (uint64_t{1} << (offset / 4 % 64)))
        return problem(XisoWalkProblemKind::LinkLoop);
    if (!EntryInTable(table, offset, entry, into)) {
        into.SeekFailure = true;
        return false;
    }
    if (entry.IsFiller())
        return problem(XisoWalkProblemKind::LinkOutsideTable);
    if (!ClaimBytes(offset, entry.Bytes()))
        return problem(XisoWalkProblemKind::LinkLoop);
    return true;
}

// In-order walk without recursion: the entries whose left subtree is being
// walked wait in Pending. Claimed units keep it to one entry per 16 bytes of
// table, 16,384 at most.
void XisoImage::BuildTable(DirectoryTable& into)
{
    if (into.Declared.Empty)
        return;
    // No link reaches past LinkReach, and nothing lies past the image's end,
    // whatever size the table claims.
    into.Declared.LinkBound = std::min(into.Declared.LinkBound, LinkReach);
    Table table = into.Declared;
    uint64_t fileStart = 0;
    uint64_t left = FileOffset(BaseOffset, table.Start, fileStart) && fileStart < ImageLength
                        ? ImageLength - fileStart
                        : 0;
    table.LinkBound = std::min(table.LinkBound, left);
    uint64_t units = (table.LinkBound + MaxEntryBytes) / 4 + 1;
    Claimed.assign((units + 63) / 64, 0);
    Pending.clear();

    TableEntry next;
    if (!LoadTable(table) || !EntryInTable(table, 0, next, into)) {
        into.SeekFailure = true;
        return;
    }
    if (next.IsFiller())
        return;
    ClaimBytes(0, next.Bytes());
    bool have = true;
    for (;;) {
        while (have) {
            Pending.push_back(next);
            have = FollowLink(table, Pending.back(), Pending.back().Left, next, into);
            if (into.SeekFailure)
                return;
        }
        if (Pending.empty())
            return;
        TableEntry entry = Pending.back();
        Pending.pop_back();
        DirectoryTable::Entry& kept = into.Entries.emplace_back();
        kept.Offset = entry.Offset;
        kept.StartSector = entry.StartSector;
        kept.FileSize = entry.FileSize;
        kept.NameAt = static_cast<uint32_t>(into.Names.size());
        kept.ReadsBefore = into.Reads;
        kept.Left = entry.Left;
        kept.Right = entry.Right;
        kept.Attributes = entry.Attributes;
        kept.NameLength = entry.NameLength;
        into.Names.append(entry.Name, entry.NameLength);
        have = FollowLink(table, entry, entry.Right, next, into);
        if (into.SeekFailure)
            return;
    }
}

XisoImage::DirectoryTable* XisoImage::TableFor(const Table& declared)
{
    if (!IsOpen())
        return nullptr;
    for (auto kept = Tables.begin(); kept != Tables.end(); ++kept) {
        if (kept->Declared == declared && kept->LargeSeeks == LargeFileSeeks) {
            Tables.splice(Tables.begin(), Tables, kept);
            return &Tables.front();
        }
    }
    DirectoryTable& table = Tables.emplace_front();
    table.Declared = declared;
    table.LargeSeeks = LargeFileSeeks;
    BuildTable(table);
    // Kept under the key it was asked for: the bound above is clamped.
    table.Declared = declared;
    table.Index();
    TablesBytes += table.Bytes();
    while (TablesBytes > KeptTablesBytes && Tables.size() > 1) {
        TablesBytes -= Tables.back().Bytes();
        Tables.pop_back();
    }
    return &table;
}

bool XisoImage::ShowWalkMessages(const DirectoryTable& table, std::size_t position)
{
    bool whole = position == std::string::npos;
    uint32_t reads = whole ? table.Reads : table.Entries[position].ReadsBefore;
    auto shown = std::lower_bound(table.BadReads.begin(), table.BadReads.end(), reads) - table.BadReads.begin();
    for (std::ptrdiff_t i = 0; i < shown; ++i)
        MessageBox("Bad Read");
    if (whole && table.SeekFailure) {
        MessageBox("Couldn't seek");
        Close();
        return false;
    }
    return true;
}

namespace {
// One listed entry copied out of a kept table.
template <class Table, class Entry>
void Append(const Table& table, const Entry& entry, XisoEntryList& list)
{
    table.CopyTo(entry, list.emplace_back());
}
template <class Table, class Entry>
void Append(const Table& table, const Entry& entry, XisoListing& list)
{
    list.push_back({std::string(table.NameOf(entry)), entry.StartSector, entry.FileSize, entry.Attributes});
}
} // namespace

// Files are the entries without the directory bit and with a name;
// subdirectories those with the bit, whatever their name.
template <class List>
List& XisoImage::ListEntries(uint64_t first, List& list, bool directories)
{
    DirectoryTable* table = TableFor(TableAt(first));
    if (table == nullptr)
        return list;
    if constexpr (std::is_same_v<List, XisoListing>)
        list.reserve(list.size() + (directories ? table->DirectoriesByName : table->FilesByName).size());
    for (const DirectoryTable::Entry& entry : table->Entries) {
        if (directories ? entry.IsDirectory() : !entry.IsDirectory() && entry.NameLength != 0)
            Append(*table, entry, list);
    }
    ShowWalkMessages(*table, std::string::npos);
    return list;
}

XisoEntryList& XisoImage::ListFiles(uint64_t first, XisoEntryList& list)
{
    return ListEntries(first, list, false);
}

XisoEntryList& XisoImage::ListSubdirectories(uint64_t first, XisoEntryList& list)
{
    return ListEntries(first, list, true);
}

XisoListing& XisoImage::ListFiles(uint64_t first, XisoListing& list)
{
    return ListEntries(first, list, false);
}

XisoListing& XisoImage::ListSubdirectories(uint64_t first, XisoListing& list)
{
    return ListEntries(first, list, true);
}

// The first entry is kept unless it is filler (an empty table) or cannot be
// reached, so kept entries without one usable name are what is left of a
// table that was never written, or is all unusable.
bool XisoImage::RootHoldsNoEntry()
{
    const DirectoryTable* table = TableFor(RootTable());
    if (table == nullptr || table->Entries.empty())
        return false;
    return std::none_of(table->Entries.begin(), table->Entries.end(),
                        [table](const DirectoryTable::Entry& entry) { return IsUsableEntryName(table->NameOf(entry)); });
}

std::vector<XisoTableProblem> XisoImage::CurrentTableProblems()
{
    DirectoryTable* table = TableFor(CurrentTable());
    return table == nullptr ? std::vector<XisoTableProblem>{} : table->Problems;
}

// Each level is looked up in the directory just made current: the first
// subdirectory of that name in tree order, the entry a full listing would
// give first.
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

        DirectoryTable* table = TableFor(CurrentTable());
        if (table == nullptr)
            return false;
        std::size_t found = table->Find(table->DirectoriesByName, component);
        if (!ShowWalkMessages(*table, found) || found == std::string::npos)
            return false;
        table->CopyTo(table->Entries[found], CurrentDir);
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
    DirectoryTable* table = TableFor(CurrentTable());
    if (table == nullptr)
        return false;
    std::size_t found = table->Find(table->FilesByName, name);
    if (!ShowWalkMessages(*table, found) || found == std::string::npos)
        return false;
    table->CopyTo(table->Entries[found], OpenEntry);
    FileOpen = true;
    FilePosition = 0;
    FileFault = {};
    return true;
}

XisoImage::DataExtent XisoImage::FileData(const XisoEntry& file) const
{
    DataExtent extent;
    extent.Offset = BaseOffset + uint64_t{file.StartSector} * SectorSize;
    extent.Recorded = file.FileSize;
    uint64_t image = ImageFileBytes();
    if (file.FileSize != 0 && extent.Offset < image)
        extent.Length = std::min<uint64_t>(file.FileSize, image - extent.Offset);
    return extent;
}

XisoImage::DataExtent XisoImage::OpenFileData() const
{
    if (!FileOpen)
        return {};
    DataExtent whole = FileData(OpenEntry);
    DataExtent rest;
    rest.Offset = whole.Offset + FilePosition;
    rest.Recorded = whole.Recorded > FilePosition ? whole.Recorded - FilePosition : 0;
    rest.Length = whole.Length > FilePosition ? whole.Length - FilePosition : 0;
    return rest;
}

uint64_t XisoImage::AdvanceOpenFile(uint64_t bytes)
{
    uint64_t counted = std::min(bytes, OpenFileData().Length);
    FilePosition += counted;
    return counted;
}

uint32_t XisoImage::Read(void* buffer, uint32_t count)
{
    if (!IsOpen()) {
        MessageBox("Couldn't seek");
        return 0;
    }
    if (!FileOpen || FileFault)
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
    ReadResult read = ReadAt(*SourceFiles, fileOffset, buffer, length);
    FilePosition += read.Got;
    if (read.Failed) {
        // The file reads no further: what comes after the bad sector would
        // be in the wrong place.
        FileFault = SourceFiles->LastFault();
        MessageBox("Bad Read");
    }
    return static_cast<uint32_t>(read.Got);
}

std::optional<std::size_t> XisoImage::ReadFileAt(const XisoEntry& file, uint64_t offset, void* buffer,
                                                 std::size_t count)
{
    if (!IsOpen())
        return std::nullopt;
    if (offset >= file.FileSize)
        return std::size_t{0};
    count = static_cast<std::size_t>(std::min<uint64_t>(count, file.FileSize - offset));
    uint64_t fileOffset = BaseOffset + uint64_t{file.StartSector} * SectorSize + offset;
    if (!SeekAllowed(fileOffset))
        return std::nullopt;
    ReadResult read = ReadAt(*SourceFiles, fileOffset, buffer, count);
    if (read.Failed)
        return std::nullopt;
    return read.Got;
}

std::optional<XisoImage::PlainRange> XisoImage::OpenFilePlainRange() const
{
    const DataExtent rest = OpenFileData();
    PlainRange range;
    if (!FileOpen || !SourceFiles || !SourceFiles->PlainRange(rest.Offset, rest.Length, range.Fd, range.Offset))
        return std::nullopt;
    range.Length = rest.Length;
    return range;
}

const ImageSource* XisoImage::Source() const
{
    return SourceFiles.get();
}

bool XisoImage::CloseFile()
{
    FileOpen = false;
    FileFault = {};
    OpenEntry.NameLength = 0;
    std::memset(OpenEntry.Name, 0, sizeof OpenEntry.Name);
    return true;
}
