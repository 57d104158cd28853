#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xiso/ImageSource.h"
#include "xiso/XisoEntry.h"
#include "xiso/XisoListing.h"
#include "xiso/XisoProblem.h"

// Reads an Xbox ISO image (the XDVDFS file system of a game disc, kept as one
// file) in place: validates the volume descriptor, lists directories, moves a
// current directory along absolute "/"-paths and streams one file at a time.
// It never writes to the image.
//
// Images: the file system starts at byte 0 of the file (a trimmed image), or
// at FullDiscOffset in an image of a whole disc with its video partition.
// Every sector number of the file system, data included, counts from where the
// file system starts; so do the offsets that ReadEntry and the listings take.
//
// The image's bytes come from an ImageSource (ImageSource.h): a plain file,
// a set of plain parts, a CSO or a CCI, in one part or more. Offsets below
// that speak of "the image file" mean the image's bytes as a plain image of
// it would hold them.
//
// Every read is a positioned read of the source: one per chunk of file
// data, one per entry that ReadEntry is asked for, and one per directory
// table, which is then kept, walked once into tree order and indexed by name.
// The tables of the directories in use (the current one and, within a MiB,
// those used before it, such as the ones on its path) are kept this way,
// so a lookup by name costs a search of the index, not a walk of the table.
// Results and messages are those of walking the table again each time: a
// listing or a lookup shows the "Bad Read"s and the "Couldn't seek" that the
// walk up to its answer would show. Failures are shown through MessageBox
// ("Couldn't open file", "Couldn't seek", "Not a valid xbox iso", "Bad
// Read"); nothing throws.
//
// Damaged or hostile images cannot hang, crash or exhaust the reader: a walk
// of a directory reads each entry once (a link back to an entry already read
// ends that branch, so cycles end), links are bounded by the table's size and
// by the image, and a table of 0xFF filler (an empty directory) lists nothing.
// WalkImage (XisoWalk.h) walks a whole tree with the rules against
// directory loops.
//
// One instance belongs to one thread; it takes no locks.
class XisoImage {
public:
    // The two offsets with a fixed meaning for ReadEntry and the listings.
    static constexpr uint64_t RootEntry = 0;                   // the root directory's first entry
    static constexpr uint64_t CurrentEntry = ~uint64_t{0};     // the current directory's first entry (-1)
    // Where the file system of a full-disc (XGD1) image starts.
    static constexpr uint64_t FullDiscOffset = 0x18300000;

    XisoImage();
    ~XisoImage();
    XisoImage(const XisoImage&) = delete;
    XisoImage& operator=(const XisoImage&) = delete;

    // True when the file is open and holds a valid volume descriptor, at
    // 65,536 or at FullDiscOffset + 65,536. The root becomes current. A path
    // whose name is a part's ("Game.2.cso") opens the whole set.
    bool Open(const std::string& path);
    // Why the last Open could not open the image's files (None when it
    // could, whatever the volume descriptor then said).
    struct OpenProblem {
        ImageSourceProblem Problem = ImageSourceProblem::None;
        std::string Part;   // the file concerned (a missing part's name)
        int Errno = 0;
    };
    const OpenProblem& OpeningProblem() const { return Opening; }
    // Closes the image if it is open. Always true.
    bool Close();

    // Reads the entry at a file-system byte offset (or RootEntry/CurrentEntry)
    // into entry, cleared first. False only when the image is closed or the
    // offset cannot be reached ("Couldn't seek", which closes the image). An
    // entry past the end of the image comes back all zero.
    bool ReadEntry(uint64_t offset, XisoEntry& entry);

    // Append the current directory's files (directory bit clear, name not
    // empty) or subdirectories (directory bit set, whatever the name), in tree
    // order: left subtree, entry, right subtree. Pass CurrentEntry (or the
    // offset of the current directory's first entry); RootEntry lists the root.
    XisoEntryList& ListFiles(uint64_t first, XisoEntryList& list);
    XisoEntryList& ListSubdirectories(uint64_t first, XisoEntryList& list);
    // The same listings, with the same messages, as compact entries: for
    // callers that hold listings of large folders (a walk holds those of
    // every directory on its path).
    XisoListing& ListFiles(uint64_t first, XisoListing& list);
    XisoListing& ListSubdirectories(uint64_t first, XisoListing& list);

    // path is "/" or one or more "/name" components; names compare byte for
    // byte. True when every component was found; otherwise the current
    // directory stays at the last directory reached. "" is false.
    bool ChangeDirectory(const std::string& path);

    // Opens a file of the current directory by its exact name. False when a
    // file is open already, the name is empty or no file has that name.
    bool OpenFile(const std::string& name);
    // Delivers up to count bytes of the open file; 0 at its end, and 0 when
    // no file is open. A file that runs past the end of the image ends short
    // there. 0 with "Couldn't seek" when the image is closed or the data
    // cannot be reached (which closes it). A sector that cannot be read
    // shows "Bad Read" and ends the file there: FileReadFault() says which,
    // and every later Read of the file gives 0.
    uint32_t Read(void* buffer, uint32_t count);
    // What stopped the open file's reads; false when nothing did.
    const SectorFault& FileReadFault() const { return FileFault; }
    // Up to count bytes of a file entry's data from offset (past the
    // image's end: what there is), read through the source; nothing when
    // the image is closed or a sector cannot be read. Shows nothing.
    std::optional<std::size_t> ReadFileAt(const XisoEntry& file, uint64_t offset, void* buffer, std::size_t count);
    // Ends reading the open file. Always true.
    bool CloseFile();

    bool IsOpen() const { return SourceFiles != nullptr; }
    bool IsFileOpen() const { return FileOpen; }
    // Where the file system starts in the file: 0 or FullDiscOffset.
    uint64_t FileSystemOffset() const { return BaseOffset; }
    // Sector of the root directory's table, and of the current directory's.
    uint32_t RootTableSector() const { return RootSector; }
    uint32_t CurrentTableSector() const { return CurrentDir.StartSector; }
    // The current directory's entry; for the root, StartSector and FileSize
    // are those of the volume descriptor, Attributes the directory bit, and
    // the name is empty.
    const XisoEntry& CurrentDirectory() const { return CurrentDir; }
    const char* Magic() const { return VolumeMagic; }

    // Whether the root table holds no readable entry although the image
    // does not declare it empty: what a writer that died leaves (a table of
    // zeros), or a table whose entries all have names that cannot name a
    // file or folder (IsUsableEntryName). An empty root as the format writes
    // it, a first entry of 0xFF filler, is no such case. Shows nothing;
    // false when the image is closed.
    bool RootHoldsNoEntry();

    // What the walk of the current directory's table stepped around: links
    // that lead outside the table or past the image's end, links back to an
    // entry already read, names cut by the image's or the table's end. Shows
    // nothing; empty when the image is closed.
    std::vector<XisoTableProblem> CurrentTableProblems();

    // For sending file data straight from the image's descriptor. Offsets are
    // absolute byte offsets in the image file (the file-system offset of a
    // full-disc image included); lengths stop at the image's end, so a file
    // that runs past it (a cut image) gives the bytes there are. Without
    // LargeFileSeeks, data from 2 GiB on are not to be reached: use Read,
    // which shows "Couldn't seek" there.
    struct DataExtent {
        uint64_t Offset = 0;      // where the data start in the image file
        uint64_t Length = 0;      // bytes of them inside the image file
        uint64_t Recorded = 0;    // bytes the entry records; more than Length when cut
    };
    // The image file's descriptor while open, for a plain image of one file
    // (-1 when closed, and for any other source). It stays the
    // reader's: callers read from it with positioned calls only (pread,
    // sendfile with an offset), never moving its file position, and never
    // close it.
    int Descriptor() const { return File; }
    // Bytes in the image file.
    uint64_t ImageFileBytes() const { return IsOpen() ? ImageLength : 0; }
    // Bytes of the file system, from its start to the image's end.
    uint64_t FileSystemBytes() const { return ImageFileBytes() > BaseOffset ? ImageFileBytes() - BaseOffset : 0; }
    // The data of a file entry (as a listing gives it).
    DataExtent FileData(const XisoEntry& file) const;
    // What is left of the open file's data from what Read has delivered so
    // far; all zero when no file is open.
    DataExtent OpenFileData() const;
    // Counts bytes of the open file as delivered, as if Read had given them
    // (after sending them from the descriptor): at most what is left inside
    // the image. Returns the bytes counted.
    uint64_t AdvanceOpenFile(uint64_t bytes);
    // What is left of the open file's data as a range of one plain part
    // file (a plain image, or the part of a plain set that holds all of it),
    // for sending straight from that descriptor; nothing otherwise.
    struct PlainRange {
        int Fd = -1;
        uint64_t Offset = 0;   // in that part file
        uint64_t Length = 0;
    };
    std::optional<PlainRange> OpenFilePlainRange() const;
    // The source while open (its form, parts and faults); null when closed.
    const ImageSource* Source() const;

private:
    struct TableEntry;
    struct DirectoryTable;
    struct Table {
        uint64_t Start = 0;       // file-system offset of the first entry
        uint64_t LinkBound = 0;   // an entry reached by a link lies below this
        bool Empty = false;       // declared empty (size 0): nothing is read
        bool operator==(const Table&) const = default;
    };

    Table RootTable() const;
    Table CurrentTable() const;
    Table TableAt(uint64_t first) const;
    void MakeRootCurrent();
    template <class List>
    List& ListEntries(uint64_t first, List& list, bool directories);

    // The kept walk of a table, made when first asked for; nullptr when the
    // image is closed.
    DirectoryTable* TableFor(const Table& declared);
    void BuildTable(DirectoryTable& table);
    // Shows what walking the table up to the visit of entry `position` (or
    // to its end, for npos) shows; false when that walk closes the image.
    bool ShowWalkMessages(const DirectoryTable& table, std::size_t position);

    // Building a table: its bytes in one read, then entries taken from those
    // bytes as if each were read on its own.
    bool LoadTable(const Table& table);
    bool EntryInTable(const Table& table, uint64_t offset, TableEntry& entry, DirectoryTable& into);
    bool FollowLink(const Table& table, const TableEntry& from, uint16_t link, TableEntry& entry,
                    DirectoryTable& into);
    bool ClaimBytes(uint64_t offset, uint64_t length);

    std::unique_ptr<ImageSource> SourceFiles;
    int File = -1;                // the descriptor of a plain image of one file
    OpenProblem Opening;
    SectorFault FileFault;
    char VolumeMagic[21] = {};
    uint32_t RootSector = 0;
    XisoEntry CurrentDir;
    XisoEntry OpenEntry;
    uint64_t FilePosition = 0;
    bool FileOpen = false;
    uint64_t SectorSize = 2048;

    uint32_t RootSize = 0;        // the descriptor's root table size
    bool CurrentIsRoot = true;
    uint64_t BaseOffset = 0;      // file offset of the file system
    uint64_t ImageLength = 0;     // bytes in the image file

    // The kept tables, most recently used first, and the bytes they hold.
    std::list<DirectoryTable> Tables;
    std::size_t TablesBytes = 0;

    // Scratch of building a table, kept to spare allocations: the table's
    // bytes as one read gave them (entries point into them), the 4-byte units
    // of the table already taken by entries read, and the entries waiting for
    // their turn.
    std::vector<unsigned char> TableBytes;
    std::size_t TableBytesRead = 0;
    bool TableReadFailed = false;
    std::vector<uint64_t> Claimed;
    std::vector<TableEntry> Pending;
};
