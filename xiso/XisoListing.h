#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xiso/XisoEntry.h"

// A directory entry as a walk holds it: the name and what the callers of a
// walk use (the sector and size of the data or of the table, the attribute
// byte), without XisoEntry's fixed name buffer and subtree links. A listing
// of these costs some 50 bytes an entry where an XisoEntryList costs over
// 2 KiB, so a folder of 16,000 files lists in under a MiB. The fields mean
// what those of XisoEntry of the same name mean.
struct XisoListedEntry {
    std::string Name;          // any bytes, up to 255
    uint32_t StartSector = 0;
    uint32_t FileSize = 0;
    uint32_t Attributes = 0;

    bool IsDirectory() const { return (Attributes & XisoEntry::DirectoryAttribute) != 0; }
    bool HasTable() const { return IsDirectory() && FileSize != 0; }
    std::string_view NameView() const { return Name; }
};

// Listings append to a list the caller owns; they never clear it.
using XisoListing = std::vector<XisoListedEntry>;
