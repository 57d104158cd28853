#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xiso/XisoEntry.h"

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
// Every read is a positioned read on one descriptor opened with the random-
// access hint: one per chunk of file data, one per directory walk for the
// table (entries behave as if each were read on its own), one per entry that
// ReadEntry is asked for. Nothing is kept from one operation to the next.
// Failures are shown through MessageBox ("Couldn't open file", "Couldn't
// seek", "Not a valid xbox iso", "Bad Read"); nothing throws.
//
// Damaged or hostile images cannot hang, crash or exhaust the reader: a walk
// of a directory reads each entry once (a link back to an entry already read
// ends that branch, so cycles end), links are bounded by the table's size and
// by the image, and a table of 0xFF filler (an empty directory) lists nothing.
// See XisoEntry for how callers that recurse avoid directory loops.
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
    // 65,536 or at FullDiscOffset + 65,536. The root becomes current.
    bool Open(const std::string& path);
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
    // cannot be reached (which closes it).
    uint32_t Read(void* buffer, uint32_t count);
    // Ends reading the open file. Always true.
    bool CloseFile();

    bool IsOpen() const { return File >= 0; }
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

private:
    struct TableEntry;
    struct Table {
        uint64_t Start = 0;       // file-system offset of the first entry
        uint64_t LinkBound = 0;   // an entry reached by a link lies below this
        bool Empty = false;       // declared empty (size 0): nothing is read
    };

    Table RootTable() const;
    Table CurrentTable() const;
    Table TableAt(uint64_t first) const;
    void MakeRootCurrent();

    // A walk reads its table in one go, then takes entries from those bytes
    // as if each were read on its own. Both false when the image closed.
    bool LoadTable(const Table& table);
    bool EntryInTable(const Table& table, uint64_t offset, TableEntry& entry);
    // Calls visit for the table's entries in tree order until it returns false.
    template <typename Visit>
    void WalkTable(const Table& declared, Visit&& visit);
    bool FollowLink(const Table& table, uint16_t link, TableEntry& entry, bool& closed);
    bool ClaimBytes(uint64_t offset, uint64_t length);

    int File = -1;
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

    // Scratch of a walk, kept to spare allocations: the table's bytes as one
    // read gave them (entries point into them), the 4-byte units of the table
    // already taken by entries read, and the entries waiting for their turn.
    std::vector<unsigned char> TableBytes;
    std::size_t TableBytesRead = 0;
    bool TableReadFailed = false;
    std::vector<uint64_t> Claimed;
    std::vector<TableEntry> Pending;
};
