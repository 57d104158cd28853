#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string_view>

// One directory entry of an XDVDFS image, as a plain value of fixed size that
// owns no memory: lists hold copies of it. Every field is zero unless read.
//
// Names come with their length. They are up to 255 bytes of an 8-bit code
// page, may hold any byte (also "/", "\" or NUL) and may be "." or "..": the
// reader reports them as they stand and leaves it to its callers to refuse
// what they cannot use. Name[NameLength] is NUL and every byte after it is
// zero, so Name also reads as a C string when the name holds no NUL.
//
// Directory tables and loops. A directory entry's StartSector is the sector of
// its table (counted from the start of the file system, also in a full-disc
// image); that sector is the table's identity. A directory whose FileSize is 0
// has no table at all: it is empty and nothing is read for it. A damaged image
// can make a directory its own descendant, or let many directories share one
// table; WalkImage (xiso/XisoWalk.h) walks a tree without entering a table
// already on its path or walked before, and callers that recurse use it.
struct XisoEntry {
    static constexpr uint32_t DirectoryAttribute = 0x10;
    static constexpr std::size_t NameCapacity = 2048;

    uint32_t LeftOffset = 0;   // left-subtree link in bytes from the table start (on-disk value x 4); 0 = none
    uint32_t RightOffset = 0;  // right-subtree link, same units
    uint32_t StartSector = 0;  // first sector of a file's data, or of a directory's table
    uint32_t FileSize = 0;     // bytes of the file, or of the directory's table
    uint32_t Attributes = 0;   // the attribute byte; only DirectoryAttribute is looked at
    uint32_t NameLength = 0;   // 0 to 255
    char Name[NameCapacity] = {};

    bool IsDirectory() const { return (Attributes & DirectoryAttribute) != 0; }
    // A directory with entries to read; an empty one (size 0) has none.
    bool HasTable() const { return IsDirectory() && FileSize != 0; }
    std::string_view NameView() const { return {Name, NameLength}; }
};

// Listings append copies to a list the caller owns; they never clear it.
using XisoEntryList = std::list<XisoEntry>;
