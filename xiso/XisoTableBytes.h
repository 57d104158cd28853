#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "xiso/XisoEntry.h"

// The two lookups that need no image file: the root table that a volume
// descriptor's sector names, and a file of a directory table whose bytes
// were read some other way (ranged reads of an image on a server). Plain
// values from bytes; every link and length is checked against the bytes
// given, and each entry is visited once.

inline constexpr uint64_t XisoDescriptorOffset = 0x10000;  // from the file system's start
inline constexpr uint32_t XisoDescriptorBytes = 2048;

struct XisoRootTable {
    uint32_t Sector = 0;
    uint32_t Size = 0;
};

// The root table a descriptor names; none without the magic at its start.
std::optional<XisoRootTable> RootTableOfDescriptor(std::span<const uint8_t> descriptor);

// The file (directory bit clear) of a table whose name is name, ASCII
// letters compared in any case, as the Xbox compares them; an exact match
// wins over one in another case. table: its bytes from its start (as many as
// were read; links past them are not followed).
std::optional<XisoEntry> FindFileInTable(std::span<const uint8_t> table, std::string_view name);
